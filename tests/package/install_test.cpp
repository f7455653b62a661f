// The package installed into a scratch root with dpkg --root: the maintainer
// scripts make the folders and enable the unit there, the installed
// programs run the demo jobs with the installed databases, and remove and
// purge keep and drop the operator's data. The scripts run outside the root
// (dpkg's chrootless mode); only the account commands are stand-ins, which
// record their calls instead of changing this machine's accounts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "package.h"
#include "support/tempdir.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

// The stand-ins: each records its arguments; getent finds what the stand-in
// addgroup and adduser made.
const char* kStandIns[][2] = {
    {"addgroup", "echo \"addgroup $*\" >> \"$ACCOUNT_LOG\""},
    {"adduser", "echo \"adduser $*\" >> \"$ACCOUNT_LOG\""},
    {"chown", "echo \"chown $*\" >> \"$ACCOUNT_LOG\""},
    {"getent",
     "case \"$1\" in group) w=addgroup;; *) w=adduser;; esac\n"
     "grep -q \"^$w .* $2\\$\" \"$ACCOUNT_LOG\" 2>/dev/null"},
};

class ScratchRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(packagePath().empty());
    for (const char* sub : {"var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers",
                            "bin", "stand-ins"}) {
      fs::create_directories(dir / sub);
    }
    writeFile(dir / "var/lib/dpkg/status", "");
    writeFile(dir / "var/lib/dpkg/available", "");
    for (const auto& [name, body] : kStandIns) {
      std::string path = dir / ("stand-ins/" + std::string(name));
      writeFile(path, std::string("#!/bin/sh\n") + body + "\n");
      fs::permissions(path, fs::perms::owner_all);
    }
    root = dir.str();
  }

  // dpkg on the scratch root, its scripts outside it; dependencies are this
  // machine's.
  testsupport::ProgramRun dpkg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"dpkg", "--root=" + root, "--force-script-chrootless",
                                     "--force-depends", "--force-not-root"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, {"PATH=" + (dir / "stand-ins") + ":/usr/sbin:/usr/bin:/sbin:/bin",
                      "ACCOUNT_LOG=" + (dir / "accounts.log"), "LC_ALL=C"});
  }

  std::string mode(const std::string& path) {
    struct stat st;
    if (::lstat((root + path).c_str(), &st) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%04o", st.st_mode & 07777);
    return text;
  }

  std::string accountLog() { return readFile(dir / "accounts.log"); }

  testsupport::TempDir dir;  // the root, the stand-ins and the account log
  std::string root;
};

const char* kJobFolder = "/var/lib/vemoserver/Documents/vemoserver";
const char* kEnabledLink = "/etc/systemd/system/multi-user.target.wants/vemorun.service";

TEST_F(ScratchRoot, InstallMakesAccountFoldersAndEnablesTheUnit) {
  auto r = dpkg({"-i", packagePath()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(accountLog(),
            "addgroup --system --quiet vemo\n"
            "adduser --system --quiet --ingroup vemo --home /var/lib/vemoserver "
            "--no-create-home --shell /usr/sbin/nologin --gecos vemoserver service vemo\n"
            "chown vemo:vemo " +
                root +
                "/var/lib/vemoserver\n"
                "chown vemo:vemo " +
                root +
                "/var/lib/vemoserver/Documents\n"
                "chown vemo:vemo " +
                root + kJobFolder +
                "\n"
                "chown root:vemo " +
                root +
                "/etc/vemoserver\n"
                "chown root:vemo " +
                root + "/etc/vemoserver/http.token\n");
  // The console's token: made once, for root and the service's group only.
  EXPECT_EQ(mode("/etc/vemoserver/http.token"), "0640");
  std::string token = readFile(root + "/etc/vemoserver/http.token");
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{64}\n"))) << token;
  EXPECT_EQ(readFile(root + "/etc/default/vemoserver").find("\nVEMOSERVER_HTTP="),
            std::string::npos)
      << "the console is off until the operator turns it on";
  EXPECT_EQ(mode("/var/lib/vemoserver"), "0750");
  EXPECT_EQ(mode("/var/lib/vemoserver/Documents"), "0750");
  EXPECT_EQ(mode(kJobFolder), "2770");
  EXPECT_EQ(mode("/etc/vemoserver"), "2750");
  // Enabled, not started: the unit's link is there; nothing ran systemctl
  // (it would have been this machine's).
  EXPECT_EQ(fs::read_symlink(root + kEnabledLink), "/usr/lib/systemd/system/vemorun.service");

  // An upgrade keeps the account and what the administrator changed: a
  // folder's mode and a disabled unit.
  fs::permissions(root + kJobFolder, fs::perms::owner_all);
  ASSERT_TRUE(fs::remove(root + kEnabledLink));  // what systemctl disable does
  std::string before = accountLog();
  r = dpkg({"-i", packagePath()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(accountLog(), before);
  EXPECT_EQ(mode(kJobFolder), "0700");
  EXPECT_EQ(readFile(root + "/etc/vemoserver/http.token"), token) << "kept on upgrade";
  EXPECT_FALSE(fs::is_symlink(root + kEnabledLink));
}

TEST_F(ScratchRoot, RemoveKeepsTheDataAndPurgeDropsIt) {
  ASSERT_EQ(dpkg({"-i", packagePath()}).exitCode, 0);
  writeFile(root + kJobFolder + "/orders.json", "{}");
  writeFile(root + "/etc/vemoserver/machine.key", std::string(32, 'k'));

  auto r = dpkg({"-r", "vemoserver"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(root + "/usr/lib/vemoserver"));
  EXPECT_FALSE(fs::exists(root + "/usr/bin/vemorun"));
  EXPECT_EQ(readFile(root + kJobFolder + "/orders.json"), "{}");
  EXPECT_TRUE(fs::exists(root + "/etc/vemoserver/machine.key"));
  // Masked while removed, so that nothing starts a unit without a program.
  EXPECT_EQ(fs::read_symlink(root + "/etc/systemd/system/vemorun.service"), "/dev/null");

  r = dpkg({"-P", "vemoserver"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(root + "/var/lib/vemoserver"));
  EXPECT_FALSE(fs::exists(root + "/etc/vemoserver"));
  EXPECT_FALSE(fs::is_symlink(root + "/etc/systemd/system/vemorun.service"));
  EXPECT_FALSE(fs::is_symlink(root + kEnabledLink));
}

// The installed programs, started through their links in /usr/bin, find the
// installed databases beside their real paths and run the demo jobs.
TEST_F(ScratchRoot, InstalledProgramsRunTheDemoJobs) {
  ASSERT_EQ(dpkg({"-i", packagePath()}).exitCode, 0);
  std::string home = dir / "home";
  std::string jobs = home + "/Documents/vemoserver";
  fs::create_directories(home + "/Documents");
  fs::copy(root + "/usr/share/doc/vemoserver/examples/vemoserver", jobs,
           fs::copy_options::recursive);
  std::vector<std::string> env = {"VEMOSERVERDIR=" + home, "VEMOSERVER_KEYFILE=" + home + "/key",
                                  "APPDATA=" + home, "PATH=/usr/bin:/bin"};
  auto inJobs = [&](std::vector<std::string> argv) {
    return testsupport::runProgram(argv, {env, jobs, {}, {}});
  };

  auto r = inJobs({root + "/usr/bin/vemorun", "validate.json"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err << readFile(jobs + "/servicelog.txt");
  EXPECT_TRUE(fs::exists(jobs + "/success/order-ok.edi"));
  EXPECT_TRUE(fs::exists(jobs + "/fail/order-bad.edi"));
  EXPECT_NE(readFile(jobs + "/validate.csv").find("Successful files: 1, failed files: 1"),
            std::string::npos)
      << readFile(jobs + "/validate.csv");
  int html = 0, acks = 0;
  for (const auto& e : fs::directory_iterator(jobs + "/reports")) {
    html += e.path().extension() == ".html";
    acks += e.path().extension() == ".997";
  }
  EXPECT_EQ(html, 2);
  EXPECT_EQ(acks, 2);

  // The split job writes one file per transaction set; the installed
  // vemoedi counts them in the input.
  r = inJobs({root + "/usr/bin/vemoedi", "info", "inbox/orders.x12"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::smatch sets;
  ASSERT_TRUE(std::regex_search(r.out, sets, std::regex("\nTransaction sets: (\\d+)\n")));
  r = inJobs({root + "/usr/bin/vemorun", "split.json"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  int split = 0;
  for (const auto& e : fs::directory_iterator(jobs + "/outbox")) {
    split += e.path().filename().string().find("_split") != std::string::npos;
  }
  EXPECT_EQ(split, std::stoi(sets[1]));

  // The mapper's demo: five maps, one output each.
  r = inJobs({root + "/usr/bin/vemorun", "translate.json"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  int translated = 0;
  for (const auto& e : fs::directory_iterator(jobs + "/mapout")) {
    translated += fs::file_size(e.path()) > 0;
  }
  EXPECT_EQ(translated, 5) << readFile(jobs + "/translate.csv");

  r = inJobs(
      {root + "/usr/bin/vemoedi", "validate", sharedDir() + "/x12-samples/4010-850-bots-6.x12"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.out.find("Validation Results: 3 errors."), std::string::npos) << r.out;
}

// The desktop program's package installs beside the server's and takes
// the server's standards databases; removing it leaves the server.
TEST_F(ScratchRoot, GuiPackageInstallsBesideTheServer) {
#ifndef VEMO_GUI_PACKAGE
  GTEST_SKIP() << "this build has no desktop program (VEMO_GUI=OFF)";
#endif
  ASSERT_FALSE(guiPackagePath().empty());
  ASSERT_EQ(dpkg({"-i", packagePath()}).exitCode, 0);
  auto r = dpkg({"-i", guiPackagePath()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(fs::read_symlink(root + "/usr/bin/vemorungui"), "../lib/vemoserver/vemorungui");
  EXPECT_TRUE(fs::exists(root + "/usr/lib/vemoserver/x12_5010.jdb"));
  EXPECT_TRUE(fs::exists(root + "/usr/share/applications/vemorungui.desktop"));
  // Every library the installed program needs is found.
  auto libs = run({"ldd", root + "/usr/lib/vemoserver/vemorungui"});
  EXPECT_EQ(libs.exitCode, 0) << libs.err;
  EXPECT_EQ(libs.out.find("not found"), std::string::npos) << libs.out;
  r = dpkg({"-r", "vemoserver-gui"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_FALSE(fs::exists(root + "/usr/lib/vemoserver/vemorungui"));
  EXPECT_TRUE(fs::exists(root + "/usr/lib/vemoserver/vemorun"));
}

}  // namespace
}  // namespace package_test
