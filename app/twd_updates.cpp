/*
 * Keeps at most one network reply per tag slot. doDownload starts a GET unless that slot is
 * pending, abort cancels the slot's reply, and downloadFinished frees the slot and emits the body
 * together with the slot's index. The system proxy settings are switched on before the first
 * request.
 */
#include "twd_updates.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>

TWD_updates::TWD_updates(QObject* parent) : QObject(parent) {
  connect(&manager, &QNetworkAccessManager::finished, this, &TWD_updates::downloadFinished);
}

int TWD_updates::slotOf(int tag) {
  // Out-of-range tags are clamped and share the edge slots: -3 maps to 0 and 9 maps to 4.
  return std::clamp(tag, 0, TagCount - 1);
}

bool TWD_updates::isPending(int tag) const {
  return replies[slotOf(tag)] != nullptr;
}

void TWD_updates::doDownload(const QUrl& url, int tag) {
  // A second request on a busy tag is dropped; the request already running delivers the answer.
  if (isPending(tag)) return;
  if (!proxyReady && proxyMutex.tryLock()) {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    proxyReady = true;
    proxyMutex.unlock();
  }
  QNetworkRequest request(url);
  // A redirect must not lead the check from HTTPS to plain HTTP.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(transferTimeoutMs);
  replies[slotOf(tag)] = manager.get(request);
}

void TWD_updates::abort(int tag) {
  if (QNetworkReply* reply = replies[slotOf(tag)]) reply->abort();
}

void TWD_updates::downloadFinished(QNetworkReply* reply) {
  const auto found = std::find(std::begin(replies), std::end(replies), reply);
  // A reply that is not in the table is reported with tag -1.
  const int tag = found == std::end(replies) ? -1 : int(found - std::begin(replies));
  if (tag >= 0) replies[tag] = nullptr;
  // Any error, an abort included, yields an empty body. deleteLater is used because the reply's
  // finished signal is still being delivered.
  const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
  reply->deleteLater();
  emit ev_downloaded(body, tag);
}
