/*
 * Builds web addresses on the program's host with a fixed tracking query, so every menu entry that
 * links to the site differs only in path and medium.
 */
#include "app_info.h"

#include <QUrlQuery>

namespace app_info {

QUrl webUrl(const QString& path, const QString& medium) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QString::fromLatin1(WebHost));
  url.setPath(path);
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("utm_source"), QStringLiteral("program"));
  query.addQueryItem(QStringLiteral("utm_medium"), medium);
  query.addQueryItem(QStringLiteral("utm_campaign"), QStringLiteral("Twindle"));
  // For example, medium "help" gives the query
  // utm_source=program&utm_medium=help&utm_campaign=Twindle; QUrlQuery percent-encodes any
  // reserved characters in the medium.
  url.setQuery(query);
  return url;
}

}  // namespace app_info
