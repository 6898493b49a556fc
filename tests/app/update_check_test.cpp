/*
 * Tests the update check against a local HTTP server. The fixture points UpdateServerUrl at that
 * server and sets a default answer that offers a newer version; makeWindow stores the check
 * frequency before building a window and records the URLs it would open instead of launching a
 * browser. Each test drives either a background check (runBgUpdateCheck, backgroundCheckUpdates)
 * or the manual one, then reads server.requests, the LastUpdateCheck key and the dialogs that
 * runDialog sees. settle waits until the downloader no longer has the tagged request pending and
 * then processes events so the answer's handlers run.
 */
#include "batch/twd_settings.h"
#include "twd_mainwindow.h"
#include "twd_update_dialog.h"
#include "twd_update_notification.h"
#include "twd_updates.h"
#include "update_answer.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

namespace {

// Serves one fixed answer over plain HTTP on loopback and records the requests.
class LoopbackServer : public QObject {
 public:
  // Listens on localhost on a port chosen by the system; endpoint reads it back.
  LoopbackServer() {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    connect(&server, &QTcpServer::newConnection, this, [this] {
      // Loops because several connections may be waiting by the time the signal is handled.
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        // Each socket deletes itself once the client disconnects.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QUrl endpoint() const { return QUrl(QString("http://127.0.0.1:%1/twindleupdates.php").arg(server.serverPort())); }

  // The body and status sent with every reply; tests change them between checks.
  QByteArray body;
  int status = 200;
  bool hold = false;  // keep the request pending
  // Every GET request received, as an absolute URL so QUrlQuery can read its items.
  QList<QUrl> requests;

 private:
  // Takes the whole request from one readyRead and ignores anything that is not a GET.
  void serve(QTcpSocket* socket) {
    const QByteArray request = socket->readAll();
    if (!request.startsWith("GET ")) return;
    // Takes the text between "GET " and the next space: "GET /twindleupdates.php?mode=x HTTP/1.1"
    // gives "/twindleupdates.php?mode=x", resolved against the endpoint.
    requests.append(endpoint().resolved(QUrl(QString::fromLatin1(request.mid(4, request.indexOf(' ', 4) - 4)))));
    // With hold set, the request is recorded but never answered, so the client waits until its own
    // timeout.
    if (hold) return;
    // Content-Length and Connection: close tell the client where the body ends.
    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(status) +
                  " X\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server;
};

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TWD_Settings().clear();
    TWD_Settings().setValue("UpdateServerUrl", server.endpoint().toString());
    server.body = "UPDATES YES VERSION 0.18.0 URL https://www.sensa-llc.example/Twindle/download\n";
  }
  void TearDown() override { TWD_Settings().clear(); }

  // The frequency is written before the window is built.
  std::unique_ptr<TWD_MainWindow> makeWindow(int frequency) {
    TWD_Settings().setValue("UpdatesCheckFrequency", frequency);
    auto window = std::make_unique<TWD_MainWindow>(false);
    window->openUrl = [this](const QUrl& url) { opened.append(url); };
    return window;
  }

  // The time is stored as seconds since the epoch in a quint32, read back below with toUInt.
  static void setLastCheck(qint64 secondsAgo) {
    TWD_Settings().setValue("LastUpdateCheck", quint32(QDateTime::currentSecsSinceEpoch() - secondsAgo));
  }
  static bool checkRecorded() { return TWD_Settings().contains("LastUpdateCheck"); }

  // True once at least n requests have arrived, false after 10 seconds.
  bool waitForRequests(int n) {
    return QTest::qWaitFor([&] { return server.requests.size() >= n; }, 10000);
  }
  // Lets any answer in flight arrive.
  static void settle(TWD_MainWindow& window, int tag) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.updateDownloader()->isPending(tag); }, 10000));
    QCoreApplication::processEvents();
  }

  LoopbackServer server;
  QList<QUrl> opened;
};

}  // namespace

TEST(UpdateAnswer, UpdatesLinesGivePairsAndOtherLinesAreIgnored) {
  const QByteArray body = "Welcome\nUPDATES YES VERSION 1.2 URL https://a.example/x extra\n";
  // Only the UPDATES line is read; after YES its words pair up as key and value, so the unpaired
  // "extra" is dropped and two pairs remain.
  const QMap<QString, QString> answer = parseDownloadUrl(body);
  EXPECT_EQ(answer.value("VERSION"), "1.2");
  EXPECT_EQ(answer.value("URL"), "https://a.example/x");
  EXPECT_EQ(answer.size(), 2);
  EXPECT_TRUE(isUpdateAnswer(body));
  // UPDATES NO counts as an answer but gives no pairs.
  EXPECT_TRUE(isUpdateAnswer("UPDATES NO\n"));
  EXPECT_TRUE(parseDownloadUrl("UPDATES NO\n").isEmpty());
  EXPECT_FALSE(isUpdateAnswer(""));
  EXPECT_FALSE(isUpdateAnswer("<html>Service unavailable</html>"));
  // A body starting with a NUL byte is refused, even though UPDATES YES follows it.
  EXPECT_FALSE(isUpdateAnswer(QByteArray("\0UPDATES YES", 12)));

  // Only http and https URLs count as web pages.
  EXPECT_TRUE(isWebPage(QUrl("https://a.example/x")));
  EXPECT_TRUE(isWebPage(QUrl("http://a.example/x")));
  EXPECT_FALSE(isWebPage(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(isWebPage(QUrl("javascript:alert(1)")));
  EXPECT_FALSE(isWebPage(QUrl("smb://server/share")));
}

TEST_F(UpdateCheckTest, EndpointIsHttpsUnlessAPlainAddressStaysOnThisMachine) {
  EXPECT_EQ(updateEndpoint(), server.endpoint());
  // A plain http address elsewhere, another scheme or text that is not a URL each fall back to an
  // https endpoint.
  for (const char* refused : {"http://updates.example/twindleupdates.php", "ftp://127.0.0.1/x", "not a url"}) {
    TWD_Settings().setValue("UpdateServerUrl", refused);
    EXPECT_EQ(updateEndpoint().scheme(), "https") << refused;
  }
  TWD_Settings().setValue("UpdateServerUrl", "https://mirror.example/u.php");
  EXPECT_EQ(updateEndpoint(), QUrl("https://mirror.example/u.php"));
  // Without the setting, makeUpdateUrl builds the default https URL with a version and a manual
  // mode.
  TWD_Settings().remove("UpdateServerUrl");
  const QUrl url = makeUpdateUrl();
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.path(), "/twindleupdates.php");
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("version"), "69632");
  EXPECT_EQ(query.queryItemValue("mode"), "manual");
}

TEST_F(UpdateCheckTest, BackgroundCheckFollowsTheFrequencyAndTheLastCheck) {
  {
    // Frequency 6 with a last check 400 days ago sends nothing.
    auto window = makeWindow(6);
    setLastCheck(400 * 86400);
    window->runBgUpdateCheck();
    auto weekly = makeWindow(4);
    // Frequency 4 sends nothing after 14 days but does after 16.
    setLastCheck(14 * 86400);
    weekly->runBgUpdateCheck();
    // Gives any request that was sent time to arrive before the list is checked.
    QTest::qWait(200);
    EXPECT_TRUE(server.requests.isEmpty());

    setLastCheck(16 * 86400);
    server.body = "UPDATES NO\n";
    weekly->runBgUpdateCheck();
    ASSERT_TRUE(waitForRequests(1));
    settle(*weekly, 0);
    EXPECT_EQ(QUrlQuery(server.requests[0]).queryItemValue("version"), "69632");
  }
  // Once per run: no look at the last check.
  auto window = makeWindow(0);
  setLastCheck(10);
  // backgroundCheckUpdates sends at once although the last check was 10 seconds ago.
  window->backgroundCheckUpdates();
  ASSERT_TRUE(waitForRequests(2));
  settle(*window, 0);
  // A further wait shows no second request follows.
  QTest::qWait(100);
  EXPECT_EQ(server.requests.size(), 2);
}

TEST_F(UpdateCheckTest, BackgroundOfferOpensOnlyAWebPageAndRecordsTheCheck) {
  auto window = makeWindow(0);
  QStringList shown;
  window->runDialog = [&](QDialog* dialog) {
    shown.append(dialog->findChild<QLabel*>()->text());
    // Pressing the page button makes the window open the offered URL.
    return int(TWD_UpdateNotification::OpenPage);
  };
  window->backgroundCheckUpdates();
  ASSERT_TRUE(waitForRequests(1));
  settle(*window, 0);
  EXPECT_EQ(shown, QStringList({"Twindle update (<b>0.18.0</b>) available."}));
  EXPECT_EQ(opened, QList<QUrl>({QUrl("https://www.sensa-llc.example/Twindle/download")}));
  EXPECT_TRUE(checkRecorded());

  TWD_Settings().remove("LastUpdateCheck");
  // An offer whose URL is a file path shows no notification and opens nothing.
  server.body = "UPDATES YES VERSION 0.18.0 URL file:///etc/passwd\n";
  window->backgroundCheckUpdates();
  ASSERT_TRUE(waitForRequests(2));
  settle(*window, 0);
  EXPECT_EQ(shown.size(), 1);
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(UpdateCheckTest, FailedBackgroundCheckIsNotRecorded) {
  auto window = makeWindow(0);
  // A 500 status with a valid body, then a 200 status with an HTML body: both requests are sent
  // and neither counts as a check.
  for (int status : {500, 200}) {
    server.status = status;
    server.body = status == 200 ? "<html>captive portal</html>" : "UPDATES NO\n";
    window->backgroundCheckUpdates();
    settle(*window, 0);
  }
  EXPECT_EQ(server.requests.size(), 2);
  EXPECT_FALSE(checkRecorded());
}

// While a notification is open the check is already recorded and the ticks send
// nothing, even if it stays open for days: one notification at a time.
TEST_F(UpdateCheckTest, OpenNotificationHoldsBackFurtherChecks) {
  auto window = makeWindow(1);
  setLastCheck(2 * 86400);
  int notifications = 0;
  bool recordedWhileOpen = false;
  int requestsWhileOpen = -1;
  window->runDialog = [&](QDialog*) {
    // A second notification answers Skipped at once, so the count alone shows whether one
    // appeared.
    if (++notifications > 1) return int(TWD_UpdateNotification::Skipped);
    // The check was stored within the last minute, while the notification is still open.
    recordedWhileOpen = TWD_Settings().value("LastUpdateCheck").toUInt() + 60 > QDateTime::currentSecsSinceEpoch();
    setLastCheck(5 * 86400);  // days pass with the notification on the screen
    // Three ticks with the last check now 5 days old still send nothing.
    for (int tick = 0; tick < 3; ++tick) window->runBgUpdateCheck();
    QTest::qWait(200);
    requestsWhileOpen = server.requests.size();
    return int(TWD_UpdateNotification::Skipped);
  };
  window->runBgUpdateCheck();
  ASSERT_TRUE(waitForRequests(1));
  settle(*window, 0);
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(recordedWhileOpen);
  EXPECT_EQ(requestsWhileOpen, 1);
  EXPECT_TRUE(opened.isEmpty());
}

// A failed check, by an error answer or by a server that stalls, is tried again
// after a wait that grows with each failure, not at every tick; an answer ends
// the waiting and is recorded.
TEST_F(UpdateCheckTest, FailedBackgroundChecksBackOff) {
  auto window = makeWindow(1);
  // A 300 ms timeout lets the stalled server fail the check quickly.
  window->updateDownloader()->transferTimeoutMs = 300;
  setLastCheck(2 * 86400);
  // Runs one check, waits for the expected number of requests if they have not all arrived,
  // settles, and then checks the count exactly.
  const auto tick = [&](int expectedRequests) {
    window->runBgUpdateCheck();
    if (server.requests.size() < expectedRequests) {
      EXPECT_TRUE(waitForRequests(expectedRequests));
    }
    settle(*window, 0);
    EXPECT_EQ(server.requests.size(), expectedRequests);
  };
  // Puts the retry time one second in the past, ending the wait without sleeping.
  const auto waitOver = [&] { window->updateRetryTime = quint32(QDateTime::currentSecsSinceEpoch() - 1); };

  server.status = 503;
  tick(1);
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  // The first failure sets the retry an hour ahead.
  EXPECT_NEAR(qint64(window->updateRetryTime), now + 3600, 5);
  // Three more ticks inside that hour send nothing.
  for (int i = 0; i < 3; ++i) tick(1);

  waitOver();
  server.hold = true;  // the server takes the request and never answers
  tick(2);
  // The second failure, a timeout this time, doubles the wait to 7200 seconds.
  EXPECT_NEAR(qint64(window->updateRetryTime), QDateTime::currentSecsSinceEpoch() + 7200, 5);
  tick(2);
  // The stalled check is not stored as a recent check.
  EXPECT_FALSE(checkRecorded() && TWD_Settings().value("LastUpdateCheck").toUInt() + 60 > now);

  waitOver();
  server.hold = false;
  server.status = 200;
  server.body = "UPDATES NO\n";
  tick(3);
  // A good answer clears the retry time to 0 and stores the check.
  EXPECT_EQ(window->updateRetryTime, 0u);
  EXPECT_GE(qint64(TWD_Settings().value("LastUpdateCheck").toUInt()), now);
  tick(3);  // checked a moment ago: the next check is a day away
}

namespace {

// Runs the manual dialog until its answer shows, reads it, and presses a button.
struct ManualRun {
  QString title;
  QString text;
  // Shows the dialog, waits until its Cancel button hides, which shows the answer has arrived,
  // copies the title and message, and presses the named button.
  int run(QDialog* base, const char* press) {
    auto* dialog = qobject_cast<TWD_UpdateDialog*>(base);
    dialog->show();
    const bool answered = QTest::qWaitFor([&] { return !dialog->cancel()->isVisible(); }, 10000);
    EXPECT_TRUE(answered);
    title = dialog->windowTitle();
    text = dialog->message()->text();
    // "download" and "skip" pick those buttons; any other name picks OK.
    QPushButton* button = QString(press) == "download" ? dialog->download()
                          : QString(press) == "skip"   ? dialog->skip()
                                                       : dialog->ok();
    // The buttons shown depend on the answer, so pressing a hidden one would be a test error.
    EXPECT_TRUE(button->isVisible()) << press;
    QTest::mousePress(button, Qt::LeftButton);
    return dialog->result();
  }
};

}  // namespace

TEST_F(UpdateCheckTest, ManualCheckOffersTheUpdateOrSaysUpToDateOrThatItFailed) {
  auto window = makeWindow(6);
  ManualRun run;
  window->runDialog = [&](QDialog* dialog) { return run.run(dialog, "download"); };
  window->manualUpdateCheck();
  EXPECT_EQ(run.title, "Twindle: new version available");
  EXPECT_EQ(run.text, "Twindle update (<b>0.18.0</b>) available.");
  EXPECT_EQ(opened, QList<QUrl>({QUrl("https://www.sensa-llc.example/Twindle/download")}));
  EXPECT_TRUE(checkRecorded());

  TWD_Settings().remove("LastUpdateCheck");
  server.body = "UPDATES NO\n";
  window->runDialog = [&](QDialog* dialog) { return run.run(dialog, "ok"); };
  window->manualUpdateCheck();
  EXPECT_EQ(run.title, "Twindle: up to date");
  EXPECT_EQ(run.text, "Twindle is up to date");
  EXPECT_TRUE(checkRecorded());

  TWD_Settings().remove("LastUpdateCheck");
  // A 404 gives the failure message and stores nothing.
  server.status = 404;
  window->manualUpdateCheck();
  EXPECT_TRUE(run.text.startsWith("The update check could not be completed")) << run.text.toStdString();
  EXPECT_FALSE(checkRecorded());

  server.status = 200;
  // An offer whose URL is not a web page is treated as a failed check: nothing more is opened and
  // nothing is stored.
  server.body = "UPDATES YES VERSION 9 URL javascript:alert(1)\n";
  window->manualUpdateCheck();
  EXPECT_TRUE(run.text.startsWith("The update check could not be completed"));
  EXPECT_EQ(opened.size(), 1);
  EXPECT_FALSE(checkRecorded());
}

TEST_F(UpdateCheckTest, CancelBeforeTheAnswerRecordsNothingAndAPendingCheckIsNotSentTwice) {
  auto window = makeWindow(6);
  // With hold set, the request stays pending while the dialog is open.
  server.hold = true;
  window->runDialog = [&](QDialog* base) {
    auto* dialog = qobject_cast<TWD_UpdateDialog*>(base);
    dialog->show();
    EXPECT_TRUE(waitForRequests(1));
    // A second request for the same check while the first is pending is not sent.
    window->updateDownloader()->doDownload(makeUpdateUrl(), TWD_UpdateDialog::Tag);
    QTest::qWait(100);
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(dialog->message()->text(), "Downloading update data....");
    // Cancelling ends the dialog before any answer arrives.
    QTest::mousePress(dialog->cancel(), Qt::LeftButton);
    return dialog->result();
  };
  window->manualUpdateCheck();
  // Cancelling also leaves no request pending under the dialog's tag.
  EXPECT_FALSE(window->updateDownloader()->isPending(TWD_UpdateDialog::Tag));
  EXPECT_FALSE(checkRecorded());
  EXPECT_TRUE(opened.isEmpty());
}
