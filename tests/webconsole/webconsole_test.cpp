// The web console in a real headless Chromium (driven through chromedriver's
// WebDriver protocol) against a real vemorun over the demo job folder: a
// wrong token refused, the demo jobs listed, a job run with its log rows
// arriving without a reload, a stop confirmed; at desktop and phone width.
// With VEMO_CONSOLE_SHOTS set to a folder, the screenshots are kept there.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "support/httpclient.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::TempDir;

// Binding to port 0 on loopback makes the kernel pick an unused port, and getsockname reads the
// choice back. The number comes in network byte order, hence ntohs.
std::uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A child process, ended (SIGTERM, then SIGKILL) with the object.
struct Child {
  // The constructor stores what fork returns, so a failed fork leaves -1 here and the destructor
  // then has nothing to signal or wait for.
  pid_t pid = -1;
  // The program gets exactly the environment in env and nothing from the test's own. argv[0] must
  // be a full path, because execve does not search PATH. argv and env are taken by value so that
  // the strings stay alive and writable while their data() pointers go to execve.
  Child(std::vector<std::string> argv, std::vector<std::string> env, const std::string& logFile,
        const std::string& dir = "/") {
    pid = ::fork();
    if (pid == 0) {
      // The directory change comes first, so a relative logFile would be looked up under dir. The
      // child leaves through _exit, which skips the exit handlers and stream buffers copied from
      // the test process. 126 means a bad directory and 127 a program that could not be started.
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : env) e.push_back(s.data());
      // execve finds the end of both arrays by their null pointer.
      a.push_back(nullptr);
      e.push_back(nullptr);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
  }
  ~Child() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // waitpid with WNOHANG gives 0 while the child still runs, so the loop ends early once it
    // exits and otherwise allows 100 times 50 ms, about 5 seconds, before SIGKILL.
    for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// Polls every 50 ms on the steady clock, which changes of the system time do not disturb. The
// condition is tested before the deadline, so it is evaluated at least once, and one that becomes
// true during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// One WebDriver session.
class Browser {
 public:
  explicit Browser(std::uint16_t port) : port_(port) {}

  // Sends one command and returns the "value" member that WebDriver wraps each result in. Before a
  // session exists the path is "/session", afterwards "/session/<id>" plus path. A POST without a
  // body sends "{}", since the protocol wants a JSON object there. The HTTP status is not looked
  // at: a WebDriver error comes back as an object, which simply differs from the value a caller
  // compares with.
  json call(const std::string& method, const std::string& path, const json& body = nullptr) {
    auto r = testsupport::httpRequest(
        port_, method, "/session" + (session_.empty() ? "" : "/" + session_) + path,
        {{"Content-Type", "application/json"}},
        body.is_null() ? (method == "POST" ? "{}" : "") : body.dump());
    // The false argument makes a reply that is not JSON come back as a discarded value instead of
    // an exception; its text is then returned under "error".
    json j = json::parse(r.body, nullptr, false);
    if (j.is_discarded()) return json{{"error", r.body}};
    return j["value"];
  }
  // Must run while session_ is empty, so that the POST goes to "/session" itself. The profile goes
  // to userData, which the test places in its temporary folder.
  bool open(const std::string& userData) {
    json caps = {{"capabilities",
                  {{"alwaysMatch",
                    {{"goog:chromeOptions",
                      {{"binary", "/usr/bin/chromium"},
                       {"args",
                        {"--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic",
                         "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
                         "--user-data-dir=" + userData, "--window-size=1280,900"}}}}}}}}};
    json v = call("POST", "", caps);
    // contains is false for anything but an object, so null and plain text replies end here too.
    if (!v.contains("sessionId")) {
      ADD_FAILURE() << "no browser session: " << v.dump();
      return false;
    }
    // From here on call puts this id into each path.
    session_ = v["sessionId"];
    return true;
  }
  // Clearing the id makes a second close do nothing.
  void close() {
    if (!session_.empty()) call("DELETE", "");
    session_.clear();
  }
  void go(const std::string& url) { call("POST", "/url", {{"url", url}}); }
  // The script is run as a function body, so it needs a return to give a value back. WebDriver
  // requires args to be an array even when it is empty.
  json run(const std::string& script) {
    return call("POST", "/execute/sync", {{"script", script}, {"args", json::array()}});
  }
  // WebDriver answers with an object whose one key is a fixed identifier and whose value is the
  // element id, so the first value is taken without naming the key. A reply that is not an object,
  // or an empty one, gives "".
  std::string element(const std::string& css) {
    json v = call("POST", "/element", {{"using", "css selector"}, {"value", css}});
    return v.is_object() && !v.empty() ? v.begin().value().get<std::string>() : "";
  }
  // The element is looked up again for each action, as for click, so no id is kept that a redraw
  // of the page could make stale.
  void type(const std::string& css, const std::string& text) {
    call("POST", "/element/" + element(css) + "/value", {{"text", text}});
  }
  void click(const std::string& css) { call("POST", "/element/" + element(css) + "/click"); }
  void acceptAlert() { call("POST", "/alert/accept"); }
  void size(int width, int height) {
    call("POST", "/window/rect", {{"width", width}, {"height", height}});
  }
  // A screenshot, kept when VEMO_CONSOLE_SHOTS names a folder.
  void shot(const std::string& name) {
    // The picture is taken even when it is not kept, so the test checks the capture in every run.
    // A failed ASSERT leaves only this function, and the test goes on.
    json v = call("GET", "/screenshot");
    ASSERT_TRUE(v.is_string());
    const char* dir = std::getenv("VEMO_CONSOLE_SHOTS");
    if (!dir || !*dir) return;
    std::string png = decode(v.get<std::string>());
    testsupport::writeFile(std::string(dir) + "/" + name + ".png", png);
  }

 private:
  // Decodes base64 by collecting 6 bits per character and writing a byte once 8 are there. For
  // "TWFu", T is 19 and W is 22, which makes 1238 in 12 bits; shifted right by 4 that is 77, the
  // letter M, and 4 bits stay for the next byte.
  static std::string decode(const std::string& b64) {
    static const std::string chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int n = 0;
    for (char c : b64) {
      auto at = chars.find(c);
      // Padding and line breaks are not in the alphabet and are skipped; bits left over at the end
      // are dropped.
      if (at == std::string::npos) continue;
      // Old bits run out at the top of the unsigned value without harm, as at most the lowest 12
      // are still needed.
      bits = (bits << 6) | static_cast<unsigned>(at);
      n += 6;
      if (n >= 8) {
        n -= 8;
        out += static_cast<char>((bits >> n) & 0xFF);
      }
    }
    return out;
  }
  std::uint16_t port_;
  // Empty before open and after close, which is how call tells whether to add an id to the path.
  std::string session_;
};

// The steps build on each other: the login, the started ticker and the phone width all carry over
// to later checks. home is declared before both children, so they are stopped before it is
// destroyed.
TEST(WebConsole, InAHeadlessBrowser) {
  // A missing browser fails the test instead of skipping it.
  ASSERT_EQ(::access("/usr/bin/chromium", X_OK), 0) << "chromium is not installed";
  ASSERT_EQ(::access("/usr/bin/chromedriver", X_OK), 0) << "chromium-driver is not installed";
  TempDir home;
  std::string jobs = home / "Documents/vemoserver";
  // Only the parent is created; the recursive copy makes the job folder itself. Working on a copy
  // lets the test add a job without touching the source tree.
  std::filesystem::create_directories(home / "Documents");
  std::filesystem::copy(std::string(VEMO_SOURCE_DIR) + "/examples/vemoserver", jobs,
                        std::filesystem::copy_options::recursive);
  // A job that logs a row a second for a while, to watch live.
  testsupport::writeFile(jobs + "/ticker.json",
                         R"({"Options":{"TaskTypes":["log","pause","log","pause","log","pause"]},)"
                         R"("Tasks":[{"Text":"tick"},{"Seconds":1},{"Text":"tock"},{"Seconds":1},)"
                         R"({"Text":"tick"},{"Seconds":600}]})");
  std::string token = "browser-test-token-0123456789";
  // The file ends in a newline that the typed token and the Bearer header lack, so the server has
  // to accept the token without it.
  testsupport::writeFile(home / "token", token + "\n");

  std::uint16_t port = freePort();
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  Child server({VEMORUN_PATH, "--http", "127.0.0.1:" + std::to_string(port)},
               {"VEMOSERVERDIR=" + home.str(), "VEMOSERVER_KEYFILE=" + (home / "key"),
                "VEMOSERVER_HTTP_TOKEN_FILE=" + (home / "token"), "APPDATA=" + home.str(),
                "PATH=/usr/bin:/bin"},
               home / "vemorun.log", jobs);  // the demo's folders are relative to it
  // The log is read for the message only when the server did not come up in time.
  ASSERT_TRUE(waitUntil([&] {
    return testsupport::httpRequest(port, "GET", "/healthz").status == 200;
  })) << testsupport::readFile(home / "vemorun.log");
  // The demo jobs that end by themselves have ended; the ticker is stopped
  // so that it is run from the browser.
  testsupport::httpRequest(port, "POST", "/api/jobs/ticker.json/stop",
                           {{"Authorization", "Bearer " + token}});

  // Picked while the server is already listening, so the kernel cannot hand out the server's port
  // again.
  std::uint16_t driverPort = freePort();
  Child driver({"/usr/bin/chromedriver", "--port=" + std::to_string(driverPort)},
               {"PATH=/usr/bin:/bin", "HOME=" + home.str()}, home / "chromedriver.log");
  ASSERT_TRUE(waitUntil(
      [&] { return testsupport::httpRequest(driverPort, "GET", "/status").status == 200; }));
  Browser b(driverPort);
  ASSERT_TRUE(b.open(home / "chrome"));

  // A wrong token is refused; the right one opens the job list.
  b.go(base + "/");
  // The form must be visible before anything is typed. An error reply is not equal to true, so it
  // only leads to another try.
  ASSERT_TRUE(
      waitUntil([&] { return b.run("return !document.getElementById('login').hidden;") == true; }));
  b.type("#token", "wrong-token");
  b.click("#login-form button");
  EXPECT_TRUE(waitUntil([&] {
    return b.run("return document.getElementById('login-error').textContent;") ==
           "The token was refused.";
  }));
  b.type("#token", token);
  b.click("#login-form button");
  ASSERT_TRUE(waitUntil([&] {
    // Seven demo jobs and the added ticker make eight rows.
    return b.run("return document.querySelectorAll('#jobs tr').length;") == 8;
  })) << b.run("return document.body.innerText;").dump();
  // The array comparison below also fixes the order of the rows, by file name.
  json names = b.run("return [...document.querySelectorAll('#jobs tr')].map(r => r.dataset.job);");
  EXPECT_EQ(names, json({"ftp.json", "main.json", "move.json", "odbc.json", "split.json",
                         "ticker.json", "translate.json", "validate.json"}));
  // The demo jobs have run: the move job still runs, the ftp job shows its error.
  EXPECT_TRUE(waitUntil([&] {
    return b.run(
               "return document.querySelector('tr[data-job=\"move.json\"] .state').textContent;") ==
           "running";
  }));
  b.shot("console-jobs");

  // A job's page: run it and watch its rows arrive without a reload.
  b.go(base + "/#/job/ticker.json");
  // The mark lives on the window object, which a reload would replace, so finding it again later
  // shows that the document stayed the same.
  b.run("window.sameDocument = true;");
  // Waiting for the live mark before pressing run means the new rows are expected on a page that
  // is already following the log.
  ASSERT_TRUE(waitUntil([&] {
    return b.run("return document.getElementById('log-live').textContent;") == "(live)";
  }));
  // One row for each entry in the ticker's TaskTypes.
  EXPECT_EQ(b.run("return document.querySelectorAll('#tasks tr').length;"), 6);
  // The log may already hold rows of the run that was stopped earlier, so the new ones are counted
  // from here. The ticker writes tick, tock, tick about a second apart, which gives the three rows
  // waited for.
  int before = b.run("return document.querySelectorAll('#log tr').length;").get<int>();
  b.click("#job-run");
  EXPECT_TRUE(waitUntil([&] {
    return b.run("return document.querySelectorAll('#log tr').length;").get<int>() >= before + 3;
  }));
  EXPECT_EQ(b.run("return window.sameDocument === true;"), true) << "the page was not reloaded";
  EXPECT_EQ(b.run("return document.querySelector('#log tr td:nth-child(2)').textContent;"), "log");
  EXPECT_EQ(b.run("return document.querySelector('#log tr td:nth-child(3)').textContent;"), "tick");
  // The ticker's last task pauses for 600 seconds, so the job is still running here and when it is
  // stopped below.
  EXPECT_TRUE(waitUntil([&] {
    return b.run("return document.getElementById('job-state').textContent;") == "running";
  }));
  b.shot("console-job");

  // Phone width: the same pages, readable.
  b.size(390, 844);
  // Gives the page time to lay itself out at the new width before it is measured.
  std::this_thread::sleep_for(500ms);
  // A document wider than the window would scroll sideways; the limit leaves 10 pixels above the
  // 390 set.
  EXPECT_LE(b.run("return document.documentElement.scrollWidth;").get<int>(), 400)
      << "no sideways scrolling at a phone's width";
  b.shot("console-job-phone");

  // Stop asks first.
  b.click("#job-stop");
  // The dialog has to be answered before the next script: by default WebDriver dismisses an open
  // dialog when another command arrives, which would cancel the stop.
  b.acceptAlert();
  EXPECT_TRUE(waitUntil([&] {
    return b.run("return document.getElementById('job-state').textContent;") == "stopped";
  }));
  int rows = b.run("return document.querySelectorAll('#log tr').length;").get<int>();
  // Longer than the second between the ticker's rows, so a late row would have time to show.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(b.run("return document.querySelectorAll('#log tr').length;").get<int>(), rows)
      << "no rows after the stop";

  b.go(base + "/#/");
  ASSERT_TRUE(waitUntil(
      [&] { return b.run("return document.querySelectorAll('#jobs tr').length;") == 8; }));
  // The window still has its phone width from above, so this measures the job list at that size.
  EXPECT_LE(b.run("return document.documentElement.scrollWidth;").get<int>(), 400);
  b.shot("console-jobs-phone");
  // Ends the browser through the driver while chromedriver still runs; the Child objects stop the
  // processes afterwards.
  b.close();
}

}  // namespace
