#pragma once

#include <QByteArray>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

class QNetworkReply;

// Fetches the update answer; at most one request per tag (0 background,
// 1 manual) is pending at a time.
class TWD_updates : public QObject {
  Q_OBJECT

 public:
  static constexpr int TagCount = 5;

  explicit TWD_updates(QObject* parent = nullptr);

  // A request that receives nothing for this long fails, so that a stalled
  // server cannot hold a check open for ever.
  int transferTimeoutMs = 60000;

  void doDownload(const QUrl& url, int tag);
  void abort(int tag);
  bool isPending(int tag) const;

 signals:
  // The body of the answer; empty when the request failed.
  void ev_downloaded(QByteArray, int);

 public slots:
  void downloadFinished(QNetworkReply* reply);

 private:
  static int slotOf(int tag);

  QNetworkAccessManager manager;
  QNetworkReply* replies[TagCount] = {};
  QMutex proxyMutex;
  bool proxyReady = false;
};
