#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

// The update server's question and answer.

// The endpoint: HTTPS on the maker's update server, or the settings key
// "UpdateServerUrl" when it names an HTTPS address or a plain-HTTP one on this
// machine (for testing); anything else is refused in favour of the default.
QUrl updateEndpoint();
QUrl makeUpdateUrl();

// Keys and values of the lines "UPDATES YES key value ..."; an update is offered
// exactly when the map holds "URL".
QMap<QString, QString> parseDownloadUrl(const QByteArray& body);
// Whether the body is an answer at all: some line begins with the word "UPDATES".
// A failed request or a page from something else is not.
bool isUpdateAnswer(const QByteArray& body);
// Only web pages are opened from an answer.
bool isWebPage(const QUrl& url);
