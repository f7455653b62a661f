// The package as built: control fields, file list, maintainer scripts and
// lintian's verdict.
#include "package.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/tempdir.h"

namespace package_test {
namespace {

namespace fs = std::filesystem;

// Reads one control field of the server package. dpkg-deb ends the value with a line break, which
// is cut off here so that callers can compare whole values; a field without output comes back as
// an empty string.
std::string field(const std::string& name) {
  auto r = run({"dpkg-deb", "-f", packagePath(), name});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
}

TEST(Package, ControlFields) {
  // The cpack output is reported only in the test that asked first, so each test stops here by
  // itself instead of passing an empty path to dpkg-deb.
  ASSERT_FALSE(packagePath().empty());
  EXPECT_EQ(fs::path(packagePath()).filename(),
            std::string("vemoserver_") + VEMO_VERSION + "_amd64.deb");
  EXPECT_EQ(field("Package"), "vemoserver");
  EXPECT_EQ(field("Version"), VEMO_VERSION);
  EXPECT_EQ(field("Architecture"), "amd64");
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
  // adduser for the account, and the package of every shared library the
  // programs need, as this machine's package database names it.
  std::string depends = ", " + field("Depends") + ",";
  // The ", " and "," added around the field give the first and the last dependency the same
  // neighbours as those in the middle, so one search pattern finds a name at any position.
  EXPECT_NE(depends.find(", adduser,"), std::string::npos) << depends;
  testsupport::TempDir root;
  ASSERT_EQ(run({"dpkg-deb", "-x", packagePath(), root.str()}).exitCode, 0);
  // A set, because the programs share libraries and each needs only one lookup below.
  std::set<std::string> needed;
  for (const char* program :
       {"usr/lib/vemoserver/vemorun", "usr/lib/vemoserver/vemoedi", "usr/bin/jsondbtool"}) {
    auto dump = run({"objdump", "-p", root / program});
    ASSERT_EQ(dump.exitCode, 0) << program << dump.err;
    std::smatch m;
    std::regex neededLine(R"(\n\s*NEEDED\s+(\S+))");
    // Each round goes on from the end of the last match. The pattern starts with a line break but
    // stops before the next one, so NEEDED lines that follow each other directly are all found.
    // The iterators point into dump.out, which has to stay unchanged during the loop.
    for (auto it = dump.out.cbegin(); std::regex_search(it, dump.out.cend(), m, neededLine);
         it = m.suffix().first) {
      needed.insert(m[1]);
    }
  }
  // Guards the loop below: if the objdump output were no longer understood, the set would be empty
  // and the loop would pass without checking anything.
  EXPECT_TRUE(needed.count("libc.so.6"));
  for (const std::string& library : needed) {
    auto owner = run({"dpkg-query", "--search", "*/x86_64-linux-gnu/" + library});
    ASSERT_EQ(owner.exitCode, 0) << library;
    // The answer looks like "libc6:amd64: /usr/lib/x86_64-linux-gnu/libc.so.6". Cutting at the
    // first colon leaves "libc6"; the comma ends the first name where several packages own the
    // path.
    std::string package = owner.out.substr(0, owner.out.find_first_of(":,"));
    // A name is followed by a blank when it has a version, as in "libc6 (>= 2.38)", and by a comma
    // when it has none. Asking for one of the two keeps "libc6" from matching a longer name such
    // as "libc6-dev".
    EXPECT_TRUE(depends.find(", " + package + " ") != std::string::npos ||
                depends.find(", " + package + ",") != std::string::npos)
        << library << " of " << package << " in" << depends;
  }
  EXPECT_EQ(field("Recommends"), "libodbc2");
}

// Every file and link of the package, with its mode; the demo job folder
// holds what the source's does, less the files that keep empty folders in git.
TEST(Package, FileList) {
  ASSERT_FALSE(packagePath().empty());
  auto r = run({"dpkg-deb", "--contents", packagePath()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::string> entries;  // path -> mode [-> target]
  std::set<std::string> demo;                  // paths below examples/
  for (const std::string& line : lines(r.out)) {
    // -rwxr-xr-x root/root  123 2026-12-14 12:00 ./usr/bin/x -> y
    std::istringstream in(line);
    // The fields are split at blanks, so this works for paths without spaces. A plain file or
    // folder has nothing after its path: arrow and target then stay empty, and that is how links
    // are told apart below.
    std::string mode, owner, size, date, time, path, arrow, target;
    in >> mode >> owner >> size >> date >> time >> path >> arrow >> target;
    EXPECT_EQ(owner, "root/root") << line;
    const std::string examples = "./usr/share/doc/vemoserver/examples/";
    if (path.rfind(examples, 0) == 0) {
      // The examples folder's own line equals the prefix and gives an empty string, which the
      // source set below starts with for this reason.
      demo.insert(path.substr(examples.size()));
      continue;
    }
    // A link is noted by its type letter and target only: "lrwxrwxrwx" with
    // "../lib/vemoserver/vemorun" becomes "l -> ../lib/vemoserver/vemorun".
    entries[path] = target.empty() ? mode : mode.substr(0, 1) + " -> " + target;
  }
  const std::map<std::string, std::string> expected = {
      {"./etc/", "drwxr-xr-x"},
      {"./etc/default/", "drwxr-xr-x"},
      {"./etc/default/vemoserver", "-rw-r--r--"},
      {"./usr/", "drwxr-xr-x"},
      {"./usr/bin/", "drwxr-xr-x"},
      {"./usr/bin/jsondbtool", "-rwxr-xr-x"},
      {"./usr/bin/vemoedi", "l -> ../lib/vemoserver/vemoedi"},
      {"./usr/bin/vemorun", "l -> ../lib/vemoserver/vemorun"},
      {"./usr/lib/", "drwxr-xr-x"},
      {"./usr/lib/systemd/", "drwxr-xr-x"},
      {"./usr/lib/systemd/system/", "drwxr-xr-x"},
      {"./usr/lib/systemd/system/vemorun.service", "-rw-r--r--"},
      {"./usr/lib/vemoserver/", "drwxr-xr-x"},
      {"./usr/lib/vemoserver/vemoedi", "-rwxr-xr-x"},
      {"./usr/lib/vemoserver/vemorun", "-rwxr-xr-x"},
      {"./usr/lib/vemoserver/x12_4010.jdb", "-rw-r--r--"},
      {"./usr/lib/vemoserver/x12_5010.jdb", "-rw-r--r--"},
      {"./usr/lib/vemoserver/x12_6010.jdb", "-rw-r--r--"},
      {"./usr/share/", "drwxr-xr-x"},
      {"./usr/share/doc/", "drwxr-xr-x"},
      {"./usr/share/doc/vemoserver/", "drwxr-xr-x"},
      {"./usr/share/doc/vemoserver/README.md", "-rw-r--r--"},
      {"./usr/share/doc/vemoserver/changelog.gz", "-rw-r--r--"},
      {"./usr/share/doc/vemoserver/copyright", "-rw-r--r--"},
      {"./usr/share/man/", "drwxr-xr-x"},
      {"./usr/share/man/man1/", "drwxr-xr-x"},
      {"./usr/share/man/man1/jsondbtool.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/vemoedi.1.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/vemorun.1.gz", "-rw-r--r--"},
  };
  // The maps are compared whole, so an added file fails the test just as a missing one or a
  // changed mode does. A new installed file needs its line above, along with any folder that comes
  // with it.
  EXPECT_EQ(entries, expected);

  // The empty string stands for the examples folder itself, which the directory iterator does not
  // return.
  std::set<std::string> source = {""};
  fs::path examples = fs::path(VEMO_SOURCE_DIR) / "examples";
  for (const auto& e : fs::recursive_directory_iterator(examples)) {
    std::string name = e.path().filename().string();
    // Only the placeholder is left out. Its folder is still added, so a folder that is empty apart
    // from it must be in the package.
    if (name == ".keep" || name == ".gitkeep") continue;
    // dpkg-deb lists folders with a slash at the end, so the source's names get one too.
    source.insert(fs::relative(e.path(), examples).string() + (e.is_directory() ? "/" : ""));
  }
  EXPECT_EQ(demo, source);
}

// The unit runs the installed program; the man pages read cleanly.
TEST(Package, UnitAndManPages) {
  ASSERT_FALSE(packagePath().empty());
  testsupport::TempDir root;
  ASSERT_EQ(run({"dpkg-deb", "-x", packagePath(), root.str()}).exitCode, 0);
  std::string unit = testsupport::readFile(root / "usr/lib/systemd/system/vemorun.service");
  // The line breaks on both sides make this match a whole line: a commented setting or a longer
  // path does not pass. The searches below do the same.
  EXPECT_NE(unit.find("\nExecStart=/usr/bin/vemorun\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nUser=vemo\n"), std::string::npos);
  // The "-" before the path tells systemd to start the unit even when the settings file is
  // missing.
  EXPECT_NE(unit.find("\nEnvironmentFile=-/etc/default/vemoserver\n"), std::string::npos) << unit;
  // The settings file sets nothing but the token file until the operator
  // turns the console on.
  std::string defaults = testsupport::readFile(root / "etc/default/vemoserver");
  std::string active;
  for (const std::string& line : lines(defaults)) {
    // Collects the lines that take effect, so the comparison below also fails when a commented
    // setting is switched on by default.
    if (!line.empty() && line[0] != '#') active += line + "\n";
  }
  EXPECT_EQ(active, "VEMOSERVER_HTTP_TOKEN_FILE=/etc/vemoserver/http.token\n");
  EXPECT_NE(testsupport::readFile(root / "usr/share/doc/vemoserver/copyright")
                .find("\nSPDX-License-Identifier: Apache-2.0\n"),
            std::string::npos);
  for (const char* page : {"vemorun", "vemoedi", "jsondbtool"}) {
    auto r = run({"man", "--warnings", "-l", "-Tutf8",
                  root / ("usr/share/man/man1/" + std::string(page) + ".1.gz")},
                 {"PATH=/usr/bin:/bin", "MANWIDTH=80", "LC_ALL=C.UTF-8"});
    EXPECT_EQ(r.exitCode, 0) << page;
    // With --warnings, formatting problems are written to the error output while the page still
    // comes out, so the exit code alone would not show them.
    EXPECT_EQ(r.err, "") << page;
    // Without a terminal man marks bold text by overstriking: "E\bE".
    std::string text = std::regex_replace(r.out, std::regex(".\b"), "");
    // The pattern above holds a real backspace character, because its literal is not a raw string;
    // in a raw one, \b would mean a word boundary and the bold heading would not be found.
    EXPECT_NE(text.find("EXIT STATUS"), std::string::npos) << page;
  }
}

TEST(Package, MaintainerScriptsAreExecutableShellScripts) {
  ASSERT_FALSE(packagePath().empty());
  testsupport::TempDir control;
  ASSERT_EQ(run({"dpkg-deb", "-e", packagePath(), control.str()}).exitCode, 0);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(control.path())) {
    names.insert(entry.path().filename().string());
  }
  // An exact set: a new maintainer script, such as a preinst, has to be added here and to the loop
  // below, which checks mode, first line and syntax.
  EXPECT_EQ(names, (std::set<std::string>{"conffiles", "control", "md5sums", "postinst", "postrm",
                                          "prerm"}));
  // The settings file is the administrator's: an upgrade keeps its changes.
  EXPECT_EQ(testsupport::readFile(control / "conffiles"), "/etc/default/vemoserver\n");
  for (const char* script : {"postinst", "prerm", "postrm"}) {
    struct stat st;
    ASSERT_EQ(::stat((control / script).c_str(), &st), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // off too.
    EXPECT_EQ(st.st_mode & 07777, 0755u) << script;
    EXPECT_EQ(testsupport::readFile(control / script).rfind("#!/bin/sh\n", 0), 0u) << script;
    // With -n the shell only parses the script; none of its commands run on this machine.
    EXPECT_EQ(run({"sh", "-n", control / script}).exitCode, 0) << script;
  }
}

// Lintian finds no error; its warnings are shown for the record.
TEST(Package, LintianFindsNoError) {
  ASSERT_FALSE(packagePath().empty());
  auto r = run({"lintian", "--no-tag-display-limit", packagePath()},
               {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"});
  std::string errors;
  for (const std::string& line : lines(r.out)) {
    // Lintian starts each line with the severity: "E: " is an error, while "W: " and the others do
    // not count here.
    if (line.rfind("E: ", 0) == 0) errors += line + "\n";
  }
  EXPECT_EQ(errors, "") << r.out << r.err;
  // Without lintian there would be no "E: " line either, and the check above would pass on empty
  // output.
  EXPECT_NE(r.exitCode, 127) << "lintian is not installed";
  std::printf("%s", r.out.c_str());
}

// The desktop program's package: its own name, the server's exact version
// and the Qt libraries as dependencies, the program with its desktop entry,
// icon and man page; lintian finds no error.
TEST(GuiPackage, ControlFilesAndLintian) {
#ifndef VEMO_GUI_PACKAGE
  // The macro returns from the test, so in such a build the rest is compiled but not run.
  GTEST_SKIP() << "this build has no desktop program (VEMO_GUI=OFF)";
#endif
  std::string deb = guiPackagePath();
  ASSERT_FALSE(deb.empty()) << "cpack made no vemoserver-gui package";
  // Like field(), but for the desktop package and without a check of the exit code: a failed call
  // shows up as an empty value in the comparisons below.
  auto f = [&](const std::string& name) {
    auto r = run({"dpkg-deb", "-f", deb, name});
    return r.out.empty() ? r.out : r.out.substr(0, r.out.size() - 1);
  };
  EXPECT_EQ(f("Package"), "vemoserver-gui");
  EXPECT_EQ(f("Version"), VEMO_VERSION);
  std::string depends = ", " + f("Depends") + ",";
  // The "=" ties the two packages together: each new version of the desktop package needs the
  // server package of that same version.
  EXPECT_NE(depends.find(std::string(", vemoserver (= ") + VEMO_VERSION + "),"), std::string::npos)
      << depends;
  // The end of the name is left open, so a package name with a suffix, such as
  // "libqt6widgets6t64", is accepted as well.
  EXPECT_NE(depends.find(", libqt6widgets6"), std::string::npos) << depends;

  auto r = run({"dpkg-deb", "--contents", deb});
  std::set<std::string> files;
  for (const std::string& line : lines(r.out)) {
    std::istringstream in(line);
    std::string mode, owner, size, date, time, path;
    in >> mode >> owner >> size >> date >> time >> path;
    // Folders are left out by their final slash. Modes and link targets are not compared here, so
    // the link in usr/bin counts by its name alone.
    if (path.back() != '/') files.insert(path);
  }
  EXPECT_EQ(files, (std::set<std::string>{
                       "./usr/bin/vemorungui",
                       "./usr/lib/vemoserver/vemorungui",
                       "./usr/share/applications/vemorungui.desktop",
                       "./usr/share/doc/vemoserver-gui/changelog.gz",
                       "./usr/share/doc/vemoserver-gui/copyright",
                       "./usr/share/icons/hicolor/scalable/apps/vemorungui.svg",
                       "./usr/share/man/man1/vemorungui.1.gz",
                       "./usr/share/vemorungui/icons/addtask.svg",
                       "./usr/share/vemorungui/icons/clearlog.svg",
                       "./usr/share/vemorungui/icons/deletetask.svg",
                       "./usr/share/vemorungui/icons/down.svg",
                       "./usr/share/vemorungui/icons/edittask.svg",
                       "./usr/share/vemorungui/icons/newjob.svg",
                       "./usr/share/vemorungui/icons/run.svg",
                       "./usr/share/vemorungui/icons/stop.svg",
                       "./usr/share/vemorungui/icons/up.svg",
                   }));
  testsupport::TempDir control;
  ASSERT_EQ(run({"dpkg-deb", "-e", deb, control.str()}).exitCode, 0);
  EXPECT_FALSE(fs::exists(control / "postinst")) << "the server's scripts stay in its package";

  auto lint = run({"lintian", "--no-tag-display-limit", deb},
                  {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"});
  std::string errors;
  for (const std::string& line : lines(lint.out)) {
    if (line.rfind("E: ", 0) == 0) errors += line + "\n";
  }
  EXPECT_EQ(errors, "") << lint.out << lint.err;
  std::printf("%s", lint.out.c_str());
}

}  // namespace
}  // namespace package_test
