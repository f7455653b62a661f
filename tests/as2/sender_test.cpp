// The sending side over HTTP against the receiving side: receipts in the
// reply and at our own receiver, and every way a receipt can fail to say
// that the partner has the file.

#include "as2/sender.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "as2/courier.h"
#include "as2/receiver.h"
#include "support/as2_partnership.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpServer;
using testsupport::Partnership;

const std::string kOrder = "ISA*00*          *00*~GS*PO~ST*850*0001~SE*2*0001~GE*1*1~IEA*1*1~";

// Theirs' receiver behind an HTTP server; `tweak` may change the request first.
struct TheirSide {
  // The order of the members matters. The courier is built from p, and the server's handler uses
  // p, tweak and courier, so the server comes last: it starts after them and is destroyed before
  // them.
  Partnership& p;
  std::function<void(as2::Headers&)> tweak;
  as2::Courier courier{p.theirs};
  HttpServer server{[this](const as2::Headers& h, const std::string& body) {
    // The handler's headers are const, so tweak works on a copy. This lets a test change what the
    // receiver is asked for while the sender still believes in its original request.
    as2::Headers headers = h;
    if (tweak) tweak(headers);
    as2::Received got = as2::Receiver({p.theirs}).receive(base::Context(), headers, body);
    // A receipt is set here when it has to travel separately. It is only queued at this point;
    // nothing posts it until a test runs the courier.
    if (got.receipt) base::ignoreError(courier.enqueue(*got.receipt), "the test sees the outcome");
    return got.reply;
  }};

  // The URL is known once the server is up, and saving puts it where send() reads it. Changes to
  // the partner records therefore have to be made before this constructor, or be saved again
  // afterwards.
  explicit TheirSide(Partnership& partnership) : p(partnership) {
    p.toThem.URL = server.url();
    p.save();
  }
};

as2::SendResult send(Partnership& p, const std::string& name = "order.x12",
                     const base::Context& ctx = base::Context()) {
  testsupport::writeFile(p.dir / name, kOrder);
  // The partner is loaded from disk, not taken from p.toThem, so a change that was not saved has
  // no effect on the send.
  as2::Sender sender(p.ours, *as2::loadPartner(p.ours, "acme"), p.ourIdentity());
  return sender.Send(ctx, p.dir / name);
}

TEST(Sender, ThePartnerHasTheFileWhenThePositiveReceiptComes) {
  Partnership p;
  TheirSide them(p);
  as2::SendResult r = send(p);
  EXPECT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.disposition, "processed");
  EXPECT_FALSE(r.messageId.empty());
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/order.x12", kOrder));
}

TEST(Sender, ReceiptsThatDoNotConfirmTheFileAreFailures) {
  struct Case {
    const char* name;
    std::function<void(Partnership&)> setUp;
    std::function<void(as2::Headers&)> tweak;
    std::string error;
    std::string disposition;
  };
  // In each case the message reaches the partner, yet the send must fail. The disposition is still
  // reported when the receipt could be read, even if its signature is missing or its MIC differs.
  // It stays empty when the signature check failed, because nothing in such a receipt counts.
  const Case cases[] = {
      {"negative", [](Partnership& p) { p.toThem.Sign = ""; }, nullptr,
       "as2: the partner answered processed/error: insufficient-message-security",
       "processed/error: insufficient-message-security"},
      {"signed by another key",
       [](Partnership& p) {
         auto other = testsupport::makeIdentity(p.dir / "keys", "other");
         // Their side now signs with a key whose certificate our side does not hold for this
         // partner.
         p.toUs.OurCert = other.cert;
         p.toUs.OurKey = other.key;
       },
       nullptr,
       "as2: no receipt could be read from the reply: cms: signature check failed: signer "
       "certificate not found",
       ""},
      {"unsigned", nullptr, [](as2::Headers& h) { h.set("Disposition-Notification-Options", ""); },
       "as2: the receipt is not signed", "processed"},
      {"another MIC", nullptr,
       [](as2::Headers& h) {
         // The sender computed its MIC with sha-256, but the receiver now reads a request for
         // sha-1. The receipt is positive and properly signed, and still does not match.
         h.set("Disposition-Notification-Options",
               "signed-receipt-protocol=optional, pkcs7-signature; signed-receipt-micalg=optional, "
               "sha-1");
       },
       "as2: the receipt's MIC is not the one of the message sent", "processed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Partnership p;
    // This must come before TheirSide, whose constructor saves the records. The tweak can wait
    // until after it, as no request arrives before send().
    if (c.setUp) c.setUp(p);
    TheirSide them(p);
    them.tweak = c.tweak;
    as2::SendResult r = send(p);
    EXPECT_EQ(r.err.text(), c.error);
    EXPECT_EQ(r.disposition, c.disposition);
    EXPECT_FALSE(r.unreachable);
  }
}

TEST(Sender, APartnerOutOfReachOrFailingEndsWithoutAReceipt) {
  Partnership p;
  // Nothing listens on this port, so the connection itself fails.
  p.toThem.URL =
      "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPortForTest()) + "/as2";
  p.save();
  as2::SendResult r = send(p);
  EXPECT_TRUE(r.unreachable);
  // rfind with position 0 tests for a prefix. The rest of the text is the reason for the failed
  // connection and is not pinned down.
  EXPECT_EQ(r.err.text().rfind("as2: post " + p.toThem.URL + ": ", 0), 0u) << r.err.text();

  HttpServer failing([](const as2::Headers&, const std::string&) {
    return as2::Reply{500, {}, "down\n"};
  });
  p.toThem.URL = failing.url();
  p.save();
  r = send(p);
  // An HTTP error is still an answer, so the partner counts as reached even though the send
  // failed.
  EXPECT_FALSE(r.unreachable);
  EXPECT_EQ(r.err.text(), "as2: " + failing.url() + " answered HTTP status 500");
}

TEST(Sender, AStopEndsASendAtOnce) {
  // A partner that takes the message and never answers.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one at bind; getsockname then reads it back
  // for the URL.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
  // accept is never called. The kernel completes the connection from the backlog, so the sender
  // gets through and then waits for a reply that does not come.
  ASSERT_EQ(::listen(fd, 4), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  Partnership p;
  p.toThem.URL = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/as2";
  p.save();
  base::CancelSource stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  as2::SendResult r = send(p, "order.x12", stop.context());
  stopper.join();
  // The stop comes after 300 ms. The bound of 3 s leaves room for a slow machine and still shows
  // that the send did not sit out a longer wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_TRUE(base::isCanceled(r.err)) << r.err.text();
  EXPECT_FALSE(r.unreachable);
  ::close(fd);
}

TEST(Sender, AsynchronousReceiptsComeToOurReceiver) {
  Partnership p;
  // This server is the return path: their courier posts the receipt here, and our receiver files
  // it under p.ours, where the waiting sender finds it.
  HttpServer ours([&](const as2::Headers& h, const std::string& body) {
    return as2::Receiver({p.ours}).receive(base::Context(), h, body).reply;
  });
  // Set before TheirSide is built, because its constructor saves the record that send() loads.
  p.toThem.AsyncMDN = ours.url();
  TheirSide them(p);
  base::CancelSource stopCourier;
  // The courier has to run beside the send, which blocks until the receipt has come in.
  std::thread courier([&] { them.courier.Run(stopCourier.context()); });
  as2::SendResult r = send(p);
  stopCourier.cancel();
  courier.join();
  EXPECT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.disposition, "processed");
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/order.x12", kOrder));
  // One request means that the receipt was posted once and not repeated after it was accepted.
  EXPECT_EQ(ours.requests(), 1);
  EXPECT_TRUE(testsupport::filesIn(p.ours + "/state/pending").empty()) << "the record is kept";
}

TEST(Sender, AnAsynchronousReceiptThatNeverComesTimesOut) {
  Partnership p;
  p.toThem.AsyncMDN = "http://127.0.0.1:9/nowhere";
  p.toThem.Timeout = 1;
  TheirSide them(p);  // its receipts stay in its outbox
  as2::SendResult r = send(p);
  EXPECT_EQ(r.err.text(), "as2: no receipt came within 1 seconds");
  EXPECT_TRUE(r.disposition.empty());
}

TEST(Courier, TriesAgainLaterAndGivesUpAfterTheLastPause) {
  Partnership p;
  as2::Courier courier(p.theirs);
  // Two pauses allow three attempts: the first one and one after each pause. At zero seconds the
  // next attempt is due at once, so the test need not wait.
  courier.retries = {0s, 0s};
  int calls = 0;
  bool up = false;
  HttpServer target([&](const as2::Headers&, const std::string&) {
    ++calls;
    return as2::Reply{up ? 200 : 503, {}, ""};
  });
  ASSERT_FALSE(courier.enqueue({target.url("/receipts"), {}, "receipt"}));
  base::Context ctx;
  // The result is the number of receipts still waiting. The first attempt meets a 503 and leaves
  // 1; the second meets a 200 and leaves 0.
  EXPECT_EQ(courier.deliverDue(ctx), 1);
  up = true;
  EXPECT_EQ(courier.deliverDue(ctx), 0);
  EXPECT_EQ(calls, 2);

  up = false;
  ASSERT_FALSE(courier.enqueue({target.url("/receipts"), {}, "other"}));
  EXPECT_EQ(courier.deliverDue(ctx), 1);
  EXPECT_EQ(courier.deliverDue(ctx), 1);
  EXPECT_EQ(courier.deliverDue(ctx), 0) << "given up after the last pause";
  // Two calls for the first receipt and three for the second. The third failure uses up the
  // pauses, so the queue is empty although nothing was delivered.
  EXPECT_EQ(calls, 5);
}

}  // namespace
