// The console in this process over a real runtime and real task kinds,
// spoken to over HTTP on loopback: the API's answers, names that are not
// jobs, secrets kept out of every answer, the token and cross-site checks,
// the metrics, and the live log.
#include "console/console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "console/api.h"
#include "console/auth.h"
#include "console/metrics.h"
#include "csvtail/csvtail.h"
#include "serv/registry.h"
#include "support/httpclient.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::httpRequest;
using testsupport::TempDir;
using testsupport::writeFile;

// Asks done before it looks at the clock, so a condition that already holds passes whatever the
// limit. It then polls every 10 ms on the calling thread and gives false once the limit is over.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A job folder with a runtime and a console over it.
struct ConsoleFixture : ::testing::Test {
  // Declared first and so destroyed last: the folder outlasts the runtime and the console, which
  // are declared after it.
  TempDir home;
  std::string folder = home / "Documents/vemoserver";
  std::unique_ptr<serv::Runtime> rt;
  // Comes after rt because it is started over *rt: members go in reverse order, so the console is
  // gone before the runtime.
  std::unique_ptr<console::Console> con;
  std::uint16_t port = 0;
  std::string token;

  // Only the folder and the environment are set up here. Each test writes its job files first and
  // then calls start, whose Preload finds them.
  void SetUp() override {
    std::filesystem::create_directories(folder);
    ::setenv("VEMOSERVERDIR", home.str().c_str(), 1);
    ::setenv("VEMOSERVER_KEYFILE", (home / "machine.key").c_str(), 1);
  }
  void TearDown() override {
    // The stop only asks; jobs may still be winding down, so the next line waits until none is
    // running. Both lines allow for a test that never called start.
    if (rt) rt->StopAll();
    if (rt) waitUntil([&] { return rt->RunningCount() == 0; });
    con.reset();
  }
  void start(std::string withToken = "") {
    rt = std::make_unique<serv::Runtime>();
    base::ignoreError(rt->Preload(), "the tests look at the failed jobs themselves");
    console::Options o;
    // Port 0 lets the system pick a free port, so tests can run side by side; the real one is read
    // from the console's address below.
    o.address = "127.0.0.1:0";
    o.token = token = std::move(withToken);
    auto c = console::Console::Start(*rt, o);
    ASSERT_TRUE(c) << c.error().text();
    con = std::move(*c);
    port =
        static_cast<std::uint16_t>(std::stoi(con->address().substr(con->address().rfind(':') + 1)));
  }
  std::vector<std::pair<std::string, std::string>> auth() const {
    // Without a token no header is sent at all, which is how the tests with an open console speak
    // to it.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
  }
  testsupport::HttpReply get(const std::string& target) {
    return httpRequest(port, "GET", target, auth());
  }
  testsupport::HttpReply post(const std::string& target) {
    return httpRequest(port, "POST", target, auth());
  }
  json getJson(const std::string& target) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200) << target << ": " << r.body;
    // The false makes a malformed body a discarded value instead of a parse exception.
    return json::parse(r.body, nullptr, false);
  }
};

// TaskTypes and Tasks belong together by position: a log row "hello", then a pause of 600 seconds
// that keeps the job running until a test stops it.
const char* kLogJob =
    R"({"Options":{"TaskTypes":["log","pause"]},"Tasks":[{"Text":"hello"},{"Seconds":600}]})";

TEST_F(ConsoleFixture, JobsRunStopAndLogThroughTheApi) {
  writeFile(folder + "/a.json", kLogJob);
  // The text breaks off inside a key, so the file cannot be parsed; the job must still be listed,
  // as not loaded and with its error.
  writeFile(folder + "/b.json", R"({"Options":{"TaskTypes":["log"]},"Tasks":[{"Te)");
  start();

  json list = getJson("/api/jobs");
  ASSERT_EQ(list["jobs"].size(), 2u);
  EXPECT_EQ(list["jobs"][0]["name"], "a.json");
  EXPECT_EQ(list["jobs"][0]["running"], false);
  EXPECT_EQ(list["jobs"][0]["task"], nullptr);
  EXPECT_EQ(list["jobs"][0]["lastPassStart"], nullptr);
  EXPECT_EQ(list["jobs"][1]["name"], "b.json");
  EXPECT_EQ(list["jobs"][1]["loaded"], false);
  // rfind with position 0 matches only at the start, so this asks whether the error begins with
  // the file's name.
  EXPECT_EQ(list["jobs"][1]["lastError"].get<std::string>().rfind("(b.json) ", 0), 0u);

  json job = getJson("/api/jobs/a.json");
  ASSERT_EQ(job["tasks"].size(), 2u);
  EXPECT_EQ(job["tasks"][0]["name"], "log");
  EXPECT_EQ(job["tasks"][0]["details"], "hello");
  EXPECT_EQ(job["tasks"][1]["fields"]["Seconds"], 600);
  EXPECT_EQ(getJson("/api/jobs/a.json/log")["rows"].size(), 0u);

  // 202 says the request was accepted, not that the job has started, so its state is polled
  // afterwards.
  auto run = post("/api/jobs/a.json/run");
  EXPECT_EQ(run.status, 202) << run.body;
  ASSERT_TRUE(waitUntil([&] {
    json j = getJson("/api/jobs/a.json");
    // Once the pause is the current task the log task before it is done, which makes the single
    // row below certain.
    return j["running"] == true && j["task"].is_object() && j["task"]["name"] == "pause";
  }));
  json rows = getJson("/api/jobs/a.json/log?tail=5")["rows"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["message"], "log");
  EXPECT_EQ(rows[0]["file"], "hello");
  EXPECT_EQ(rows[0]["time"].get<std::string>().size(), 19u);

  EXPECT_EQ(post("/api/jobs/a.json/stop").status, 202);
  ASSERT_TRUE(waitUntil([&] { return getJson("/api/jobs/a.json")["running"] == false; }));
  json after = getJson("/api/jobs/a.json");
  EXPECT_NE(after["lastPassStart"], nullptr);
  EXPECT_EQ(after["passes"], 0) << "a stopped pass did not run to its end";

  // A job file that did not load cannot run; run all starts the others.
  EXPECT_EQ(post("/api/jobs/b.json/run").status, 409);
  EXPECT_EQ(post("/api/run-all").status, 202);
  ASSERT_TRUE(waitUntil([&] { return getJson("/api/jobs/a.json")["running"] == true; }));
  EXPECT_EQ(post("/api/stop-all").status, 202);
  ASSERT_TRUE(waitUntil([&] { return rt->RunningCount() == 0; }));
  // One "hello" from each of the two runs; the pauses that were cut short add no row.
  EXPECT_EQ(getJson("/api/jobs/a.json/log?tail=500")["rows"].size(), 2u);
}

// A name that is not one of the job folder's jobs never reaches the file
// system: a path, "..", an encoded slash, bytes that are not UTF-8.
TEST_F(ConsoleFixture, NamesThatAreNotJobsAre404) {
  writeFile(folder + "/a.json", kLogJob);
  // Put one folder above the job folder, where "..%2Fsecret.json" would lead if the decoded name
  // were joined to a path. The log file beside it holds "leak", which no answer may show.
  writeFile(home / "Documents/secret.json", kLogJob);
  writeFile(home / "Documents/secret.csv", "leak,leak,leak,leak\r\n");
  start();
  // Besides paths, the list has a.json followed by a zero byte, in capitals and after a blank: a
  // name has to match a job exactly.
  for (std::string name :
       {"nosuch.json", "..", "%2e%2e", "..%2Fsecret.json", "%2E%2E%2Fsecret.json", "a.json%00",
        "%ff%fe.json", "a.json%2F..%2Fa.json", "A.JSON", "%20a.json"}) {
    for (std::string suffix : {"", "/log", "/events"}) {
      auto r = get("/api/jobs/" + name + suffix);
      EXPECT_EQ(r.status, 404) << name << suffix;
      EXPECT_EQ(r.body.find("leak"), std::string::npos);
    }
    EXPECT_EQ(post("/api/jobs/" + name + "/run").status, 404) << name;
  }
  EXPECT_EQ(get("/api/jobs/a.json/x").status, 404);
  // The job exists here, so the broken escape in the query gives 400 and not 404.
  EXPECT_EQ(get("/api/jobs/a.json/log?tail=%zz").status, 400);
  // None of the run requests above started anything.
  EXPECT_EQ(rt->RunningCount(), 0);
}

TEST(Tail, ArgumentParsing) {
  struct Case {
    std::string query;
    std::optional<int> want;
  };
  // An empty optional stands for a refused query. No tail gives 500, the accepted range is 1 to
  // 10000, "%35" decodes to 5, and of two tails the last one counts, so "tail=5&tail=6" gives 6.
  const Case cases[] = {
      {"", 500},       {"tail=1", 1},     {"tail=10000", 10000}, {"x=1&tail=7", 7},
      {"tail=0", {}},  {"tail=-1", {}},   {"tail=10001", {}},    {"tail=", {}},
      {"tail=5x", {}}, {"tail=+5", {}},   {"tail=%35", 5},       {"tail=99999999999999999999", {}},
      {"tail=%", {}},  {"tail=0x10", {}}, {"tail= 5", {}},       {"tail=5&tail=6", 6},
  };
  for (const Case& c : cases) EXPECT_EQ(console::parseTail(c.query), c.want) << c.query;
}

// Every secret field of every registered task kind, and the job's own
// password, set to a value of its own: no answer holds one of them.
TEST_F(ConsoleFixture, NoAnswerHoldsASecret) {
  start();
  auto job = std::make_shared<serv::Job>();
  std::vector<std::string> secrets = {"opt-password-4711"};
  job->options.Password = secrets[0];
  // Going through the registry covers a newly registered kind without a change to this test.
  for (const std::string& kind : serv::taskKinds()) {
    auto task = serv::newTask(kind);
    ASSERT_TRUE(task) << kind;
    bool any = false;
    for (serv::Field& f : task->fields()) {
      if (!f.secret) continue;
      // The field's value holds a pointer to the task's own string, so get_if gives a pointer to
      // that pointer. Writing through both sets the task itself; a secret field of another type
      // fails the next line.
      auto* text = std::get_if<std::string*>(&f.value);
      ASSERT_TRUE(text) << kind << "." << f.name;
      std::string value = "secret-" + kind + "-" + std::string(f.name) + "-93";
      // A connection string also carries its password inside.
      if (f.name == "Conn") {
        // The inner password gets an entry of its own, so an answer that shows it without the rest
        // of the string is caught too.
        secrets.push_back("pw-in-" + kind + "-77");
        value = "Driver=SQLite3;Database=x.db;PWD=" + secrets.back() + ";";
      }
      secrets.push_back(value);
      **text = value;
      any = true;
    }
    // Without this check, a kind whose fields lost their secret mark would add nothing to the list
    // and the test would still pass.
    if (kind == "email" || kind == "ftp" || kind == "odbc_exec" || kind == "odbc_has") {
      EXPECT_TRUE(any) << kind << " has a secret field";
    }
    job->addTask(std::move(task));
  }
  EXPECT_GE(secrets.size(), 7u);
  rt->Update("", "all.json", job);
  // Secrets in free texts: a last error and log rows.
  rt->SetErr("all.json", base::Error("login failed with " + secrets[1]));
  // Each secret goes into two columns of its row, inside a longer text and alone.
  for (const auto& s : secrets) job->Log("odd", "used " + s, s);

  std::string everything;
  for (std::string target :
       {"/api/jobs", "/api/jobs/all.json", "/api/jobs/all.json/log?tail=100", "/metrics"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200) << target;
    everything += r.body;
  }
  // The event stream is a separate way out for log rows, so its first event, which ends at the
  // blank line, is searched as well.
  testsupport::StreamReader events(port, "/api/jobs/all.json/events", auth());
  everything += events.waitFor("\n\n");
  for (const auto& s : secrets) EXPECT_EQ(everything.find(s), std::string::npos) << s;
  json detail = getJson("/api/jobs/all.json");
  EXPECT_EQ(detail["options"]["Password"], "********");
  // The rows did reach the answers in masked form; leaving them out altogether would also have
  // passed the search above.
  EXPECT_NE(everything.find("used ********"), std::string::npos);
  // Starts as false, so a job without an ftp task fails as well.
  bool masked = false;
  for (const auto& t : detail["tasks"]) {
    if (t["name"] == "ftp") masked = t["fields"]["Password"] == "********";
  }
  EXPECT_TRUE(masked);
}

TEST_F(ConsoleFixture, TokenAndCrossSiteChecks) {
  writeFile(folder + "/a.json", kLogJob);
  start("s3cret-token-value");
  struct Case {
    std::string method, target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  const std::string bearer = "Bearer s3cret-token-value";
  const Case cases[] = {
      {"GET", "/healthz", {}, 200},
      {"GET", "/", {}, 200},
      {"GET", "/console.js", {}, 200},
      {"GET", "/api/jobs", {}, 401},
      {"GET", "/metrics", {}, 401},
      {"GET", "/api/jobs", {{"Authorization", "Bearer wrong"}}, 401},
      {"GET", "/api/jobs", {{"Authorization", "Bearer s3cret-token-valu"}}, 401},
      {"GET", "/api/jobs", {{"Authorization", "Bearer s3cret-token-valueX"}}, 401},
      {"GET", "/api/jobs", {{"Authorization", "s3cret-token-value"}}, 401},
      {"GET", "/api/jobs", {{"Authorization", bearer}}, 200},
      {"GET", "/metrics", {{"Authorization", bearer}}, 200},
      {"POST", "/api/jobs/a.json/stop", {}, 401},
      {"POST", "/api/jobs/a.json/stop", {{"Authorization", bearer}}, 202},
      {"POST",
       "/api/jobs/a.json/stop",
       {{"Authorization", bearer}, {"Origin", "http://127.0.0.1"}},
       202},
      {"POST",
       "/api/jobs/a.json/stop",
       {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}},
       403},
      {"POST",
       "/api/jobs/a.json/stop",
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
       403},
      {"POST", "/api/jobs/a.json/stop", {{"Authorization", bearer}, {"Origin", "null"}}, 403},
      {"POST",
       "/api/jobs/a.json/stop",
       {{"Authorization", bearer}, {"Sec-Fetch-Site", "cross-site"}},
       403},
      {"POST",
       "/api/jobs/a.json/stop",
       {{"Authorization", bearer}, {"Sec-Fetch-Site", "same-origin"}},
       202},
  };
  for (const Case& c : cases) {
    auto r = httpRequest(port, c.method, c.target, c.headers);
    // The last header is the one that tells similar cases apart, so its value goes into the
    // message.
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target << " "
                                  << (c.headers.empty() ? "" : c.headers.back().second);
    // HTTP wants a 401 to name the scheme the client should use.
    if (c.status == 401) {
      EXPECT_EQ(r.header("WWW-Authenticate"), "Bearer");
    }
  }
  // The console's own page posts with its own origin.
  std::string host = "127.0.0.1:" + std::to_string(port);
  auto same =
      httpRequest(port, "POST", "/api/jobs/a.json/stop",
                  {{"Authorization", bearer}, {"Origin", "http://" + host}}, "", "127.0.0.1");
  // httpRequest sends "Host: 127.0.0.1" (no port): only an origin that names
  // the same host and port passes.
  EXPECT_EQ(same.status, 403);
  // Written by hand because the Host header has to carry the port here. "Connection: close" makes
  // the server end the connection, which readUntilClosed waits for.
  int fd = testsupport::httpConnect(port);
  testsupport::sendAll(fd, "POST /api/jobs/a.json/stop HTTP/1.1\r\nHost: " + host +
                               "\r\nOrigin: http://" + host + "\r\nAuthorization: " + bearer +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(testsupport::parseReply(testsupport::readUntilClosed(fd, 10s)).status, 202);
  ::close(fd);
}

TEST(Auth, TokensAndAddresses) {
  EXPECT_TRUE(console::sameToken("abc", "abc"));
  EXPECT_FALSE(console::sameToken("abd", "abc"));
  EXPECT_FALSE(console::sameToken("ab", "abc"));
  EXPECT_FALSE(console::sameToken("abcd", "abc"));
  // Two empty tokens do not match, so a token that was never set cannot be met by sending none.
  EXPECT_FALSE(console::sameToken("", ""));
  for (std::string a : {"127.0.0.1:80", "127.1.2.3:80", "[::1]:80", "localhost:80"}) {
    EXPECT_TRUE(console::isLoopback(a)) << a;
  }
  for (std::string a : {"0.0.0.0:80", "[::]:80", "10.0.0.1:80", "example.org:80", ":80", "junk"}) {
    EXPECT_FALSE(console::isLoopback(a)) << a;
  }

  TempDir dir;
  std::string path = dir / "token";
  ASSERT_FALSE(console::makeToken(path));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions: the owner reads and writes, the
  // group reads, others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  auto token = console::readToken(path);
  ASSERT_TRUE(token);
  EXPECT_TRUE(std::regex_match(*token, std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(console::makeToken(path).text(), "create " + path + ": File exists");
  EXPECT_EQ(*console::readToken(path), *token) << "an existing token is never replaced";
  // A file with only a line end counts as empty rather than as a token.
  writeFile(dir / "empty", "\n");
  EXPECT_EQ(console::readToken(dir / "empty").error().text(),
            "token file " + (dir / "empty") + " is empty");
  EXPECT_EQ(console::readToken(dir / "missing").error().text(),
            "open " + (dir / "missing") + ": No such file or directory");

  serv::Runtime rt;
  console::Options open;
  open.address = "0.0.0.0:0";
  // open has no token, and an address that is not loopback needs one, so Start gives an error
  // instead of a console.
  auto refused = console::Console::Start(rt, open);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "console: 0.0.0.0:0 is not a loopback address: a token is needed "
            "(VEMOSERVER_HTTP_TOKEN_FILE)");
}

TEST_F(ConsoleFixture, MetricsInTheTextFormat) {
  writeFile(folder + "/a.json",
            R"({"Options":{"TaskTypes":["log","exit"]},"Tasks":[{"Text":"x"},{}]})");
  // The quote in the file name ends up in a label value, where it has to be escaped.
  writeFile(folder + "/q\"uote.json", kLogJob);
  start();
  rt->Run("a.json");
  ASSERT_TRUE(waitUntil([&] { return rt->RunningCount() == 0; }));
  auto r = get("/metrics");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  const std::string& m = r.body;
  for (std::string line :
       {"vemo_job_running{job=\"a.json\"} 0", "vemo_job_loaded{job=\"a.json\"} 1",
        "vemo_job_running{job=\"q\\\"uote.json\"} 0", "vemo_task_runs_total{kind=\"log\"} 1",
        "vemo_task_duration_seconds_bucket{kind=\"log\",le=\"+Inf\"} 1",
        "vemo_task_duration_seconds_count{kind=\"exit\"} 1",
        "# TYPE vemo_task_duration_seconds histogram", "# TYPE vemo_job_passes_total counter"}) {
    // The line ends on both sides make this match a whole line, not a part of a longer one.
    EXPECT_NE(m.find("\n" + line + "\n"), std::string::npos) << line << "\n" << m;
  }
  // A metric name, labels in braces if there are some, a blank and a number. The first label's
  // value may hold backslash escapes, which the quoted job name needs.
  std::regex sample(R"(vemo_[a-z_]+(\{[a-z]+="([^"\\]|\\.)*"(,[a-z]+="[^"]*")*\})? -?[0-9.e+-]+)");
  std::istringstream in(m);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(line, sample)) << line;
  }
  EXPECT_EQ(console::labelValue("a\\b\"c\nd"), "a\\\\b\\\"c\\nd");
}

// The live log: the newest rows when a client comes, each new row as it is
// written, and a reset when the log is cleared.
TEST_F(ConsoleFixture, LiveLogFollowsTheJobLog) {
  writeFile(folder + "/a.json", kLogJob);
  start();
  auto job = rt->Get("a.json");
  // Logged before a client connects, so this row has to arrive in the first event.
  job->Log("before", "1", "");
  testsupport::StreamReader follower(port, "/api/jobs/a.json/events");
  EXPECT_EQ(follower.head().header("Content-Type"), "text/event-stream");
  std::string seen = follower.waitFor("event: reset\n");
  follower.waitFor("\n\n");
  seen = follower.waitFor("before");
  // The JSON library writes an object's keys in alphabetical order, so "file" comes before
  // "message" and the text can be compared literally.
  EXPECT_NE(seen.find("event: reset\ndata: {\"rows\":[{\"file\":\"1\",\"message\":\"before\""),
            std::string::npos)
      << seen;
  rt->Run("a.json");  // logs "hello" and pauses
  seen = follower.waitFor("hello");
  EXPECT_NE(seen.find("event: rows\ndata: {\"rows\":[{\"file\":\"hello\",\"message\":\"log\""),
            std::string::npos)
      << seen;
  // The rows may be spread over several events, so the checks look for each row on its own after
  // the last one has arrived.
  for (int i = 0; i < 20; ++i) job->Log("more", std::to_string(i), "");
  seen = follower.waitFor("\"19\"");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n') > 0, true);
    EXPECT_NE(seen.find("\"file\":\"" + std::to_string(i) + "\""), std::string::npos) << i;
  }
  job->ClearLog();
  job->Log("fresh", "", "");
  seen = follower.waitFor("fresh");
  // seen holds the stream from its beginning; the last and the first reset lie at different places
  // only if there are two.
  EXPECT_NE(seen.rfind("event: reset\n"), seen.find("event: reset\n")) << "a second reset";
}

// The runtime keeps the console's callback: a job that goes on logging after
// the console stopped reaches no part of it (the sanitizer builds see any
// that it would).
TEST_F(ConsoleFixture, AJobLogsOnAfterTheConsoleStopped) {
  std::string types, tasks;
  // Each piece ends in a comma, which is right because "exit" and its {} follow the last one. Both
  // lists come to 103 entries: a log, the pause, 100 logs and the exit.
  for (int i = 0; i < 100; ++i) {
    types += R"("log",)";
    tasks += R"({"Text":"row"},)";
  }
  writeFile(folder + "/a.json", R"({"Options":{"TaskTypes":["log","pause",)" + types +
                                    R"("exit"]},"Tasks":[{"Text":"first"},{"Seconds":1},)" + tasks +
                                    "{}]}");
  start();
  testsupport::StreamReader follower(port, "/api/jobs/a.json/events");
  follower.waitFor("event: reset\n");
  rt->Run("a.json");
  // Seeing the first row means the job has only the pause of one second before its 100 further
  // rows, so the console is gone when they are written.
  follower.waitFor("first");
  con.reset();  // during the pause
  EXPECT_TRUE(follower.ended(5s)) << "the stream ends with the console";
  EXPECT_TRUE(waitUntil([&] { return rt->RunningCount() == 0; }));
  // The first row and the 100 after the pause: the log is complete without the console. The limit
  // of 200 is high enough to show surplus rows.
  EXPECT_EQ(csvtail::tail(folder + "/a.csv", 200)->size(), 101u);
}

}  // namespace
