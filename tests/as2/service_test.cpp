// The receiver in the service (vemorun with VEMOSERVER_AS2_LISTEN), as real
// processes: it receives and acknowledges; killed with SIGKILL during a
// transfer it leaves no file under a final name and sends no receipt; a
// sender killed around the receipt loses no file. AS2 delivers at least once.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "as2/outgoing.h"
#include "as2/receiver.h"
#include "as2/sender.h"
#include "support/as2_partnership.h"
#include "support/childprocess.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Partnership;

// Theirs' receiver as the service: vemorun with no job, listening for AS2.
struct Service {
  int port;
  std::unique_ptr<ChildProcess> process;

  // Returns once the port accepts connections, so a test can send right away, and throws if that
  // does not happen. An empty maxBytes leaves the variable unset, and the service then uses its
  // own limit.
  Service(const Partnership& p, int onPort, const std::string& maxBytes = "") : port(onPort) {
    fs::create_directories(p.dir / "service/Documents/vemoserver");
    std::vector<std::string> env = {"VEMOSERVERDIR=" + p.dir / "service",
                                    "VEMOSERVER_AS2_DIR=" + p.theirs,
                                    "VEMOSERVER_AS2_LISTEN=127.0.0.1:" + std::to_string(port)};
    if (!maxBytes.empty()) env.push_back("VEMOSERVER_AS2_MAX_BYTES=" + maxBytes);
    process = std::make_unique<ChildProcess>(std::vector<std::string>{VEMORUN_PATH}, env,
                                             p.dir / "service.log");
    if (!testsupport::waitForPort(port, *process))
      throw std::runtime_error("the service did not listen");
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/as2"; }
};

// Like the sender in a job, this reads the partner from disk, so p.save() has to follow any change
// of the URL.
as2::SendResult sendOnce(Partnership& p, const std::string& file) {
  as2::Sender sender(p.ours, *as2::loadPartner(p.ours, "acme"), p.ourIdentity());
  return sender.Send(base::Context(), file);
}

TEST(Service, ReceivesAndRunsWithoutAnyJob) {
  Partnership p;
  Service service(p, testsupport::freeLoopbackPortForTest());
  // The service is already running when the URL is saved. That is fine, since the URL is read by
  // our sending side.
  p.toThem.URL = service.url();
  p.save();
  testsupport::writeFile(p.dir / "order.x12", "ISA*00~GS~ST*850~SE~GE~IEA~\n");
  as2::SendResult r = sendOnce(p, p.dir / "order.x12");
  EXPECT_FALSE(r.err) << r.err.text() << testsupport::readFile(p.dir / "service.log");
  EXPECT_EQ(r.disposition, "processed");
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/order.x12", "ISA*00~GS~ST*850~SE~GE~IEA~\n"));
  std::this_thread::sleep_for(2500ms);  // past vemorun's check for running jobs
  EXPECT_TRUE(service.process->running()) << "a receiving service runs without jobs";
}

// Posts the message of `msg` with curl and `extra` options; the HTTP status.
std::string curlPost(const Partnership& p, const as2::Outgoing& msg, const std::string& url,
                     const std::vector<std::string>& extra) {
  testsupport::writePieces(p.dir / "body", msg.body);
  // The reply body goes to a file and -w prints the status, so the pipe carries nothing but the
  // code, such as 200.
  std::string cmd = "curl -sS -o " + p.dir / "reply" + " -w '%{http_code}'";
  // The command goes through a shell. Single quotes keep the spaces and semicolons of a header
  // value together, so a value must not contain a single quote itself.
  for (const auto& [name, value] : msg.headers.fields()) cmd += " -H '" + name + ": " + value + "'";
  for (const std::string& e : extra) cmd += " " + e;
  cmd += " --data-binary @" + p.dir / "body" + " " + url;
  std::string out;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  char buf[64];
  // Reads until fread returns 0 at the end of the output. The buffer is not terminated, hence
  // append with a length.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

TEST(Service, BodiesOfEveryFramingWithinTheLimitsAndNoneBeyond) {
  Partnership p;
  // The limit lies between the two files: small.x12 is far below 1000000 bytes and large.x12 has
  // 2000000.
  Service service(p, testsupport::freeLoopbackPortForTest(), "1000000");
  testsupport::writeFile(p.dir / "small.x12", "ISA*00~SMALL~\n");
  testsupport::writeFile(p.dir / "large.x12", std::string(2000000, 'x'));
  base::Context ctx;
  auto build = [&](const std::string& file) {
    return *as2::buildMessage(ctx, p.toThem, p.ourIdentity(), *as2::Blob::open(p.dir / file), file,
                              "");
  };
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> extra;
    std::string status;
    bool stored;
  };
  // With the Transfer-Encoding header curl sends chunks and no Content-Length, so the service
  // learns the size only while reading. The other two cases are refused for different parts of the
  // request: 431 for the header fields, 413 for the body.
  const Case cases[] = {
      {"a body without Content-Length (chunked)",
       "small.x12",
       {"-H 'Transfer-Encoding: chunked'"},
       "200",
       true},
      {"header fields beyond the limit",
       "small.x12",
       {"-H 'X-Huge: " + std::string(20000, 'h') + "'"},
       "431",
       false},
      {"a body beyond VEMOSERVER_AS2_MAX_BYTES", "large.x12", {}, "413", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the inbox so that the count below covers this case alone and not a file stored by an
    // earlier one.
    fs::remove_all(p.theirInbox());
    EXPECT_EQ(curlPost(p, build(c.file), service.url(), c.extra), c.status);
    EXPECT_EQ(testsupport::filesIn(p.theirInbox()).size(), c.stored ? 1u : 0u);
  }
}

TEST(Service, KilledDuringATransferItKeepsNothingAndTheResendArrivesOnce) {
  Partnership p;
  // The port is kept in a variable because the restarted service must listen on the same one; the
  // saved partner URL still points there.
  int port = testsupport::freeLoopbackPortForTest();
  auto service = std::make_unique<Service>(p, port);
  p.toThem.URL = service->url();
  p.save();
  // 24 MiB at the 4 MiB per second allowed to curl take about 6 seconds, so the kill after 1.5
  // seconds falls well inside the transfer.
  std::string big(24 << 20, 'x');
  testsupport::writeFile(p.dir / "big.x12", big);
  base::Context ctx;
  auto msg = as2::buildMessage(ctx, p.toThem, p.ourIdentity(), *as2::Blob::open(p.dir / "big.x12"),
                               "big.x12", "");
  ASSERT_TRUE(msg) << msg.error().text();
  testsupport::writePieces(p.dir / "body", msg->body);
  // curl posts it slowly, so that the service dies in the middle.
  std::vector<std::string> argv = {
      "/usr/bin/curl", "-sS",           "--limit-rate",       "4M",          "-o",
      p.dir / "reply", "--data-binary", "@" + p.dir / "body", service->url()};
  for (const auto& [name, value] : msg->headers.fields()) {
    // The last three arguments are --data-binary, its value and the URL. Inserting ahead of them
    // keeps each option next to its value.
    argv.insert(argv.end() - 3, {"-H", name + ": " + value});
  }
  ChildProcess curl(argv, {}, p.dir / "curl.log");
  std::this_thread::sleep_for(1500ms);
  // If curl had already finished, the checks after the kill would say nothing about an interrupted
  // transfer, so the test stops here.
  ASSERT_TRUE(curl.running()) << "the transfer ended before the kill";
  service->process->killHard();
  // Waits up to 5 seconds (100 times 50 ms) for curl to notice the lost connection.
  for (int i = 0; i < 100 && curl.running(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(curl.running());
  EXPECT_TRUE(testsupport::readFile(p.dir / "reply").empty()) << "no receipt was sent";
  EXPECT_TRUE(testsupport::filesIn(p.theirInbox()).empty()) << "no file under a final name";

  // Started again, the service takes the file sent again, once.
  service = std::make_unique<Service>(p, port);
  // This builds a new message from the same file instead of repeating the interrupted request.
  as2::SendResult r = sendOnce(p, p.dir / "big.x12");
  EXPECT_FALSE(r.err) << r.err.text();
  // The exact list matters: a second copy, or a remnant of the first transfer under another name,
  // would fail here.
  EXPECT_EQ(testsupport::filesIn(p.theirInbox()), std::vector<std::string>{"big.x12"});
  EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/big.x12", big));
  EXPECT_FALSE(fs::exists(p.theirInbox() + "/.vemotmp"))
      << "the killed transfer's leftovers are tidied";
}

TEST(Service, ASenderKilledAroundTheReceiptLosesNoFile) {
  Partnership p;
  // The receiver answers, then kills the sending service at once: the
  // sender dies just before or just after it took the file away.
  // Shared with the killer thread, which may outlive this test.
  auto sender = std::make_shared<std::atomic<pid_t>>(0);
  testsupport::HttpServer receiver([&](const as2::Headers& h, const std::string& body) {
    as2::Reply reply = as2::Receiver({p.theirs}).receive(base::Context(), h, body).reply;
    // The kill runs in its own thread so that the handler can return the reply first. The delay of
    // 1 ms puts the kill close to the moment the sender reads the receipt, and either order must
    // be survived.
    std::thread([sender] {
      std::this_thread::sleep_for(1ms);
      // The pid is 0 before the first sender starts and again after it has ended. The test for a
      // positive value is essential, because kill with pid 0 would signal the whole process group
      // of the test.
      if (pid_t pid = *sender; pid > 0) ::kill(pid, SIGKILL);
    }).detach();
    return reply;
  });
  p.toThem.URL = receiver.url();
  p.save();
  std::string jobs = p.dir / "sender/Documents/vemoserver";
  fs::create_directories(jobs);
  fs::create_directories(p.dir / "outbox");
  testsupport::writeFile(p.dir / "outbox/order.x12", "ISA*00~ORDER~\n");
  // The exit task follows the as2 task, so a run that is not killed ends by itself once the outbox
  // has been dealt with.
  testsupport::writeFile(jobs + "/send.json", R"({
    "Options": {"TaskTypes": ["as2", "exit"]},
    "Tasks": [{"UID": "1", "Name": "as2", "Partner": "acme", "Dir": ")" +
                                                  p.dir / "outbox" + R"(", "FilePattern": "*.x12"},
              {"UID": "2", "Name": "exit"}]
  })");
  std::vector<std::string> env = {"VEMOSERVERDIR=" + p.dir / "sender",
                                  "VEMOSERVER_AS2_DIR=" + p.ours};
  {
    // The scope ends the first process object before the second run starts on the same job folder
    // and outbox.
    ChildProcess first({VEMORUN_PATH}, env, p.dir / "sender.log");
    *sender = first.pid();
    // Up to 20 seconds (400 times 50 ms) for the process to end, whether by the kill or by its
    // exit task.
    for (int i = 0; i < 400 && first.running(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(first.running());
  }
  *sender = 0;
  // The next run sends what is still there; nothing is lost, and nothing
  // stays behind once a receipt came.
  ChildProcess second({VEMORUN_PATH}, env, p.dir / "sender.log");
  for (int i = 0; i < 400 && second.running(); ++i) std::this_thread::sleep_for(50ms);
  // An empty outbox alone would not prove delivery, so the inbox is checked as well: the file may
  // have left the one only if it is in the other.
  EXPECT_TRUE(testsupport::filesIn(p.dir / "outbox").empty());
  auto got = testsupport::filesIn(p.theirInbox());
  ASSERT_FALSE(got.empty());
  // The first run stores one copy. If it died before taking the file away, the second run sends it
  // again, which makes two.
  EXPECT_LE(got.size(), 2u) << "at most once more: AS2 delivers at least once";
  for (const std::string& name : got)
    EXPECT_TRUE(testsupport::holds(p.theirInbox() + "/" + name, "ISA*00~ORDER~\n"));
}

}  // namespace
