/*
 * Builds the update request and reads the server's plain-text answer. updateEndpoint chooses the
 * address from the settings or the built-in one. makeUpdateUrl adds the version code, platform,
 * architecture, OS version and mode as query items. The parsers read the body only up to its first
 * zero byte and split it into lines.
 */
#include "update_answer.h"

#include "batch/twd_settings.h"
#include "twd_app.h"

#include <QDebug>
#include <QHostAddress>
#include <QStringList>
#include <QUrlQuery>

#include <twindle/version.h>

namespace {

const char* const DefaultEndpoint = "https://updates.sensa-llc.example/twindleupdates.php";

bool isLoopback(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

QStringList answerLines(const QByteArray& body) {
  const int end = body.indexOf('\0');
  // Latin-1 maps every byte to a character, so no input fails to decode.
  const QString text = QString::fromLatin1(end < 0 ? body : body.left(end));
  return text.split(QLatin1Char('\n'));
}

}  // namespace

QUrl updateEndpoint() {
  const QString configured = TWD_Settings().value(QStringLiteral("UpdateServerUrl")).toString();
  if (!configured.isEmpty()) {
    const QUrl url(configured, QUrl::StrictMode);
    const bool https = url.scheme() == QLatin1String("https") && !url.host().isEmpty();
    const bool localHttp = url.scheme() == QLatin1String("http") && isLoopback(url.host());
    if (url.isValid() && (https || localHttp)) return url;
    qWarning() << "Update server address refused (HTTPS only):" << configured;
  }
  return QUrl(QString::fromLatin1(DefaultEndpoint));
}

QUrl makeUpdateUrl() {
  QUrl url = updateEndpoint();
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("version"), QString::number(twindle::version::UpdateCode));
  query.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
  query.addQueryItem(QStringLiteral("arch"), TWD_App::osArch());
  query.addQueryItem(QStringLiteral("ver"), TWD_App::osVersion());
  query.addQueryItem(QStringLiteral("mode"), QStringLiteral("manual"));
  // setQuery replaces any query that the configured address already had.
  url.setQuery(query);
  return url;
}

QMap<QString, QString> parseDownloadUrl(const QByteArray& body) {
  QMap<QString, QString> answer;
  for (const QString& line : answerLines(body)) {
    const QStringList words = line.split(QLatin1Char(' '));
    if (words.size() < 2 || words[0] != QLatin1String("UPDATES") || words[1] != QLatin1String("YES")) continue;
    for (int i = 2; i + 1 < words.size(); i += 2) answer.insert(words[i], words[i + 1]);
  }
  return answer;
}

bool isUpdateAnswer(const QByteArray& body) {
  for (const QString& line : answerLines(body))
    if (line.split(QLatin1Char(' ')).first() == QLatin1String("UPDATES")) return true;
  return false;
}

bool isWebPage(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
