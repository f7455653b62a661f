/*
 * Checks how serv::Job is written as JSON text and read back, and which files the loader refuses.
 * The fixture gives a test its own temporary folder and key file; load and loadError both write a
 * text to job.json there and pass it through serv::LoadFile, one handing back the job and the
 * other the error text. The tests compare saved bytes exactly, so a change in indentation, member
 * order or escaping fails here. A returned error object converts to true, which is why successful
 * saves are asserted with ASSERT_FALSE.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "secret/secret.h"
#include "serv/job.h"
#include "support/tempdir.h"
#include "tasks/email.h"
#include "tasks/fileop.h"
#include "tasks/log.h"
#include "tasks/odbc_exec.h"
#include "tasks/pause.h"

namespace {

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The environment variable set in SetUp belongs to the whole process, not to the fixture. A test
// that points it at another key therefore relies on the next SetUp to set it again.
class JobFile : public ::testing::Test {
 protected:
  // The folder is a member and so exists before SetUp runs. The last argument 1 overwrites a value
  // left by an earlier test, whose folder was a different one.
  void SetUp() override { ::setenv("VEMOSERVER_KEYFILE", (dir / "machine.key").c_str(), 1); }
  TempDir dir;

  // A failed load is recorded as a non-fatal failure and gives nullptr, so callers assert the
  // pointer before they use it. The job is moved out of the result, which leaves the caller as its
  // owner.
  std::unique_ptr<serv::Job> load(const std::string& text) {
    writeFile(dir / "job.json", text);
    auto job = serv::LoadFile(dir / "job.json");
    EXPECT_TRUE(job.has_value()) << (job ? "" : job.error().text());
    return job ? std::move(*job) : nullptr;
  }
  // An empty string means that the job loaded. A case that expects an error thus also fails when
  // the text is wrongly accepted.
  std::string loadError(const std::string& text) {
    writeFile(dir / "job.json", text);
    auto job = serv::LoadFile(dir / "job.json");
    return job ? "" : job.error().text();
  }
};

TEST_F(JobFile, NewJobWritesNullListsAndLoadsBack) {
  serv::Job job;
  std::string out;
  ASSERT_FALSE(job.Save(out));
  // A job that has had no tasks writes null for both lists, unlike one whose tasks were removed,
  // which writes []. The whole text is compared, so a new option must be added here at its place
  // in the order.
  EXPECT_EQ(out,
            "{\n"
            "    \"Options\": {\n"
            "        \"Verbose\": false,\n"
            "        \"StopOnError\": false,\n"
            "        \"EmailOnError\": false,\n"
            "        \"Server\": \"\",\n"
            "        \"Addr\": \"\",\n"
            "        \"Password\": \"\",\n"
            "        \"To\": \"\",\n"
            "        \"Subject\": \"\",\n"
            "        \"Body\": \"\",\n"
            "        \"TaskTypes\": null\n"
            "    },\n"
            "    \"Tasks\": null\n"
            "}\n");
  auto back = load(out);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->tasks.empty());
  EXPECT_EQ(back->lastEmailHour, -1);
}

TEST_F(JobFile, TasksAreWrittenInRecordOrderWithEscapes) {
  serv::Job job;
  auto log = std::make_unique<tasks::Log>();
  log->UID = "u1";
  log->Name = "log";
  // The text mixes characters that are legal in JSON but still written as escapes (<, >, & and
  // U+2028), a lone byte 0xFF that is not valid UTF-8, and quotes and a newline that JSON requires
  // to be escaped.
  log->Text = "a<b>&c \xE2\x80\xA8 \xff \"q\"\n";
  job.addTask(std::move(log));
  auto pause = std::make_unique<tasks::Pause>();
  pause->UID = "u2";
  pause->Name = "pause";
  pause->Seconds = 30;
  job.addTask(std::move(pause));

  std::string out;
  ASSERT_FALSE(job.Save(out));
  // Comparing just the end skips the option values, which the test of a new job already covers.
  // TaskTypes is built from the tasks in their order: entry 0 names the kind of record 0, entry 1
  // that of record 1.
  const std::string tail =
      "        \"TaskTypes\": [\n"
      "            \"log\",\n"
      "            \"pause\"\n"
      "        ]\n"
      "    },\n"
      "    \"Tasks\": [\n"
      "        {\n"
      "            \"UID\": \"u1\",\n"
      "            \"Name\": \"log\",\n"
      "            \"Text\": \"a\\u003cb\\u003e\\u0026c \\u2028 \\ufffd \\\"q\\\"\\n\"\n"
      "        },\n"
      "        {\n"
      "            \"UID\": \"u2\",\n"
      "            \"Name\": \"pause\",\n"
      "            \"Seconds\": 30\n"
      "        }\n"
      "    ]\n"
      "}\n";
  // Without this check a shorter output would make the unsigned subtraction below wrap round, and
  // substr would throw instead of reporting a plain failure.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

  auto back = load(out);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->tasks.size(), 2u);
  EXPECT_EQ(back->tasks[0]->String(), "a<b>&c \xE2\x80\xA8 \xEF\xBF\xBD \"q\"\n");
  EXPECT_EQ(back->tasks[1]->String(), "30 sec.");
}

TEST_F(JobFile, EmptiedListsAreWrittenAsEmptyArrays) {
  auto job = load(R"({"Options":{"TaskTypes":["exit"]},"Tasks":[{"UID":"x","Name":"exit"}]})");
  ASSERT_TRUE(job);
  // Just the tasks are cleared, while the loaded TaskTypes named "exit". That it is saved as []
  // shows that the list follows the tasks present at the time of saving.
  job->tasks.clear();
  std::string out;
  ASSERT_FALSE(job->Save(out));
  EXPECT_NE(out.find("\"TaskTypes\": []"), std::string::npos);
  EXPECT_NE(out.find("\"Tasks\": []"), std::string::npos);
}

TEST_F(JobFile, ReaderRules) {
  // Top-level member names are not compared; the options come first.
  auto job = load(R"({"Opts":{"verbose":true,"TaskTypes":["fileop"]},
                      "List":[{"dir":"/in","Unknown":1,"Action":2,"limit":5}]})");
  ASSERT_TRUE(job);
  // The file spells the member "verbose", so names inside a record match without regard to case.
  // The same holds for "dir" and "limit" below, and the member "Unknown" is skipped without an
  // error.
  EXPECT_TRUE(job->options.Verbose);
  ASSERT_EQ(job->tasks.size(), 1u);
  EXPECT_EQ(job->tasks[0]->String(), "move: /in [] ");
  // The kind of object comes from the TaskTypes entry at the same index, here "fileop", since the
  // record itself carries no Name.
  auto* fop = dynamic_cast<tasks::FileOp*>(job->tasks[0].get());
  ASSERT_NE(fop, nullptr);
  EXPECT_EQ(fop->Limit, 5);
  // A record without a Name member takes its kind's keyword, so that the
  // next save still writes a loadable TaskTypes.
  EXPECT_EQ(fop->Name, "fileop");

  // More keywords than tasks: fine, and the next save drops the extras.
  job = load(
      R"({"Options":{"TaskTypes":["log","exit","pause"]},"Tasks":[{"Name":"log","Text":"t"}]})");
  ASSERT_TRUE(job);
  std::string out;
  ASSERT_FALSE(job->Save(out));
  EXPECT_NE(out.find("\"TaskTypes\": [\n            \"log\"\n        ]"), std::string::npos);

  // White space may follow the job.
  job = load("{\"Options\":{},\"Tasks\":[]}\r\n\t \n");
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->tasks.empty());
}

TEST_F(JobFile, LoadErrors) {
  // The text is a std::string and not a C string because one case ends in a NUL byte, which a C
  // string would cut off. The cases fix exact messages, including the field path, which starts
  // with Options or with the task's keyword, as in pause.Seconds.
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {R"({"Options":{"TaskTypes":["nosuch"]},"Tasks":[{}]})", "unable to load nosuch"},
      {R"({"Tasks":[],"Options":{}})", "json: cannot unmarshal array into value of type Options"},
      {R"({"Options":{"Verbose":"yes"},"Tasks":[]})",
       "json: cannot unmarshal string into field Options.Verbose of type bool"},
      {R"({"Options":{"TaskTypes":["pause"]},"Tasks":[{"Seconds":1.5}]})",
       "json: cannot unmarshal number 1.5 into field pause.Seconds of type int"},
      {R"({"Options":{"TaskTypes":["log"]},"Tasks":[{"Text":"a"},{"Text":"b"}]})",
       "more tasks than entries in TaskTypes (1)"},
      {R"({"Options":{"TaskTypes":["log"]},"Tasks":[{"Text":"a}]})", "unexpected EOF"},
      {R"({"Options":{"Verbose":tru},"Tasks":[]})",
       "invalid character '}' in literal true (expecting 'e')"},
      {"", "unexpected EOF"},
      // The whole file is the job: cut short or followed by more, it is refused.
      {R"({"Options":{"TaskTypes":["log","log"]},"Tasks":[{"Name":"log","Text":"a"},)",
       "unexpected EOF"},
      {R"({"Options":{"TaskTypes":["log"]},"Tasks":[{"Text":"a"}])", "unexpected EOF"},
      {R"({"Options":{"TaskTypes":["log"]},"Tasks":[{"Text":"a"}]}})",
       "invalid character '}' after top-level value"},
      {R"({"Options":{},"Tasks":null} trailing)", "invalid character 't' after top-level value"},
      {R"({"Options":{},"Tasks":[],"More":1})",
       "invalid character ',' after object key:value pair"},
      {R"({"Options":{} "Tasks":[]})", "invalid character '\"' after object key:value pair"},
      {R"({"Options":{"TaskTypes":["log","log"]},"Tasks":[{"Text":"a"} {"Text":"b"}]})",
       "invalid character '{' after array element"},
      {std::string(R"({"Options":{},"Tasks":[]})") + '\0',
       "invalid character '\\x00' after top-level value"},
      // A kind checks its record once read.
      {R"({"Options":{"TaskTypes":["fileop"]},"Tasks":[{"Action":99}]})",
       "fileop: Action 99 is not a file operation"},
      {R"({"Options":{"TaskTypes":["fileop"]},"Tasks":[{"Action":-1}]})",
       "fileop: Action -1 is not a file operation"},
  };
  // The input is printed with a mismatch, since several cases share the message "unexpected EOF"
  // and could not be told apart by it.
  for (const auto& c : cases) EXPECT_EQ(loadError(c.text), c.error) << c.text;

  auto missing = serv::LoadFile(dir / "missing.json");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos);

  // Every action a FileOp can run loads.
  for (int action = 0; action <= 5; ++action) {
    // Together with the cases for 99 and -1 above, this pins the accepted range from both sides. A
    // new file operation needs the upper bound of the loop raised.
    EXPECT_EQ(loadError(R"({"Options":{"TaskTypes":["fileop"]},"Tasks":[{"Action":)" +
                        std::to_string(action) + "}]}"),
              "");
  }
}

TEST_F(JobFile, OnlyRegularFilesOfBoundedSizeAreRead) {
  const std::string job = R"({"Options":{},"Tasks":null})";
  writeFile(dir / "real.json", job);
  // Both links have the same form, so what decides is the target: a link to a regular file loads,
  // one to a device is refused. /dev/zero has no end, so reading it to the end would not finish.
  std::filesystem::create_symlink(dir / "real.json", dir / "link.json");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.json");
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);  // no writer: opening it would hang
  std::filesystem::create_directory(dir / "folder.json");
  EXPECT_TRUE(serv::LoadFile(dir / "link.json"));
  for (const char* name : {"zero.json", "fifo.json", "folder.json"}) {
    auto loaded = serv::LoadFile(dir / name);
    ASSERT_FALSE(loaded) << name;
    EXPECT_EQ(loaded.error().text(), "open " + (dir / name) + ": not a regular file");
  }

  // Past 16 MiB a file is refused before it is read whole; up to it, it loads.
  std::string padded = job + std::string((16 << 20) - job.size(), ' ');
  // The job is padded with spaces, which may follow it, to exactly 16 << 20 = 16777216 bytes. This
  // size still loads, and the single space added next takes it one byte over the limit.
  writeFile(dir / "big.json", padded);
  EXPECT_TRUE(serv::LoadFile(dir / "big.json"));
  writeFile(dir / "big.json", padded + " ");
  auto big = serv::LoadFile(dir / "big.json");
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().text(), "read " + (dir / "big.json") + ": job file larger than 16 MiB");
}

TEST_F(JobFile, SecretsAreProtectedOnDiskAndClearInMemory) {
  auto job = load(R"({"Options":{"Password":"opt-secret","TaskTypes":["email","odbc_exec"]},
    "Tasks":[{"Password":"mail-secret"},{"Conn":"DSN=x;PWD=db-secret","SQL":"select 1 < 2 & 3"}]})");
  ASSERT_TRUE(job);
  // The passwords stand in the file as plain text, and loading accepts them as they are. A job
  // written by hand thus works before its first save.
  EXPECT_EQ(job->options.Password, "opt-secret");

  ASSERT_FALSE(job->SaveFile(dir / "job.json"));
  std::string onDisk = readFile(dir / "job.json");
  for (const char* clear : {"opt-secret", "mail-secret", "db-secret"}) {
    EXPECT_EQ(onDisk.find(clear), std::string::npos) << clear;
  }
  // The marker is looked for right after a quote, so it must open a string value. Without this
  // check, a save that merely dropped the secrets would pass the loop above.
  EXPECT_NE(onDisk.find(std::string("\"") + std::string(secret::kMarker)), std::string::npos);
  // The SQL text is not a secret and stays readable, apart from the usual escapes for < and &.
  EXPECT_NE(onDisk.find("select 1 \\u003c 2 \\u0026 3"), std::string::npos);
  EXPECT_EQ(job->options.Password, "opt-secret") << "saving must not alter memory";

  auto back = serv::LoadFile(dir / "job.json");
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ((*back)->options.Password, "opt-secret");
  // A cast to a reference throws std::bad_cast when the task is of another kind, so a wrong type
  // fails the test instead of giving a null pointer.
  EXPECT_EQ(dynamic_cast<tasks::Email&>(*(*back)->tasks[0]).Password, "mail-secret");
  EXPECT_EQ(dynamic_cast<tasks::ODBCExec&>(*(*back)->tasks[1]).Conn, "DSN=x;PWD=db-secret");

  // Another machine's key cannot read the file.
  ::setenv("VEMOSERVER_KEYFILE", (dir / "other.key").c_str(), 1);
  // Protecting any text creates other.key first. The load that follows then fails because the key
  // is the wrong one, not because there is none.
  ASSERT_TRUE(secret::protect("makes the other key").has_value());
  auto foreign = serv::LoadFile(dir / "job.json");
  ASSERT_FALSE(foreign);
  EXPECT_NE(foreign.error().text().find("cannot decrypt"), std::string::npos);
}

TEST_F(JobFile, SaveFileReplacesWholeAndKeepsMode) {
  std::string path = dir / "job.json";
  writeFile(path, "old");
  ::chmod(path.c_str(), 0600);
  serv::Job job;
  ASSERT_FALSE(job.SaveFile(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mode 0600 was set on the old file and must survive the replacement. A job file can hold
  // credentials, so a save must not widen who may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The first 16 characters are the opening brace, a newline, four spaces, the quoted name and the
  // colon, which shows that nothing of "old" remains in front.
  EXPECT_EQ(readFile(path).substr(0, 16), "{\n    \"Options\":");
  // Only the job file and the key are in the folder: no temporary is left.
  size_t n = 0;
  // The comparison adds 1 for an entry other than the key file and 0 for the key, so job.json
  // alone gives 1.
  for (auto& e : std::filesystem::directory_iterator(dir.path()))
    n += e.path().filename() != "machine.key";
  EXPECT_EQ(n, 1u);

  // Here true means an error: the save reports a missing folder and does not create it.
  EXPECT_TRUE(job.SaveFile(dir / "no/such/folder/job.json"));
}

}  // namespace
