// The window's parts that draw nothing: the job files it tracks on disk and
// the hand-over of notifications from job threads.
#include <QTest>
#include <atomic>
#include <thread>

#include "harness.h"
#include "serv/job.h"
#include "vemorungui/jobfiles.h"
#include "vemorungui/notifybridge.h"

using guitest::Folders;

namespace {

// Exercises JobFiles with a Runtime over a scratch jobs folder, and NotifyBridge with a bare
// QObject as receiver. The job tests write files, call loadAll so that JobFiles knows what is on
// disk, change the disk behind its back and then see what rescan or save makes of it. The bridge
// tests depend on when the event loop runs: a notification is only queued until the receiver's
// thread handles events. Errors test as true, so a negated call means success.
void writeJobFile(const Folders& f, const std::string& name, bool verbose = false) {
  std::filesystem::create_directories(f.jobs);
  serv::Job job;
  job.options.Verbose = verbose;
  QVERIFY(!job.SaveFile(f.job(name)));
}

}  // namespace

class PartsTest : public QObject {
  Q_OBJECT

 private slots:
  void loadAllGoesOnAfterAFailure();
  void rescanReloadsChangedAndNewFiles();
  void saveRefusesAFileChangedOnDisk();
  void notificationsArriveInOrderOnTheReceiverThread();
  void notificationsStopWithTheBridge();
};

void PartsTest::loadAllGoesOnAfterAFailure() {
  Folders f;
  writeJobFile(f, "a.json");
  // Well-formed JSON can fail to load too, not just text like that in c.json. The good files a and
  // d stand on either side of the two bad ones, so stopping at the first failure would lose d.
  testsupport::writeFile(f.job("b.json"), "{\"Options\":{},\"Tasks\":[{}],\"x\":1}");
  testsupport::writeFile(f.job("c.json"), "not json");
  writeJobFile(f, "d.json");
  serv::Runtime rt;
  gui::JobFiles files(rt);
  std::vector<std::string> failures = files.loadAll();
  QCOMPARE(failures.size(), size_t(2));
  QVERIFY2(failures[0].starts_with("b.json: "), failures[0].c_str());
  QVERIFY2(failures[1].starts_with("c.json: "), failures[1].c_str());
  QCOMPARE(rt.List().size(), size_t(2));
  QVERIFY(rt.Get("d.json"));
  // The prefix is the job file's full path without ".json".
  QCOMPARE(QString::fromStdString(rt.Get("d.json")->prefix), QString::fromStdString(f.job("d")));
}

void PartsTest::rescanReloadsChangedAndNewFiles() {
  Folders f;
  writeJobFile(f, "a.json");
  serv::Runtime rt;
  gui::JobFiles files(rt);
  QVERIFY(files.loadAll().empty());
  // nothing changed
  QVERIFY(files.rescan().reloaded.empty());

  // Verbose is switched on so that the new content can be told from the old in the runtime.
  writeJobFile(f, "a.json", true);
  writeJobFile(f, "new.json");
  auto changes = files.rescan();
  QCOMPARE(changes.reloaded, (std::vector<std::string>{"a.json", "new.json"}));
  QVERIFY(rt.Get("a.json")->options.Verbose);

  testsupport::writeFile(f.job("a.json"), "{");
  changes = files.rescan();
  QCOMPARE(changes.failures.size(), size_t(1));
  // a failure is reported once per change
  QVERIFY(files.rescan().failures.empty());
  // the job stays as it was
  QVERIFY(rt.Get("a.json")->options.Verbose);
  // the broken file is not overwritten
  QVERIFY(files.save("a.json", *rt.Get("a.json")));
  QCOMPARE(testsupport::readFile(f.job("a.json")), std::string("{"));
}

void PartsTest::saveRefusesAFileChangedOnDisk() {
  Folders f;
  writeJobFile(f, "a.json");
  serv::Runtime rt;
  gui::JobFiles files(rt);
  QVERIFY(files.loadAll().empty());
  auto job = rt.Get("a.json");
  job->options.Verbose = true;
  QVERIFY(!files.save("a.json", *job));
  // A second save right after the first passes only if the first one updated what JobFiles
  // remembers of the file.
  job->options.Subject = "twice";
  // its own saves do not count as changes
  QVERIFY(!files.save("a.json", *job));

  // Another program rewrites the file in place, keeping its inode.
  { std::ofstream(f.job("a.json"), std::ios::in | std::ios::out) << "{ "; }
  // Opened for both reading and writing, the file is not truncated: two bytes replace its start
  // and the rest stays. Neither a new inode nor a shorter length gives the change away.
  base::Error err = files.save("a.json", *job);
  QCOMPARE(QString::fromStdString(err.text()),
           QStringLiteral("a.json was changed on disk by another program"));
  // Written after loadAll and with no rescan since, so JobFiles has no record of it and must not
  // replace it.
  testsupport::writeFile(f.job("other.json"), "{}");
  err = files.save("other.json", *job);
  QCOMPARE(QString::fromStdString(err.text()),
           QStringLiteral("other.json exists on disk but is not loaded"));
  // A name that is neither loaded nor on disk may be saved, and that save makes the file known, so
  // removeFile accepts it next.
  QVERIFY(!files.save("brand-new.json", *job));
  QVERIFY(!files.removeFile("brand-new.json"));
  QVERIFY(!std::filesystem::exists(f.job("brand-new.json")));
}

void PartsTest::notificationsArriveInOrderOnTheReceiverThread() {
  QObject receiver;
  std::vector<std::pair<std::string, int>> got;
  bool offThread = false;
  // The handler changes got and offThread without a lock, which holds only while it runs on the
  // receiver's thread.
  gui::NotifyBridge bridge(&receiver, [&](serv::NotifyEvent, const std::string& name, int count) {
    offThread |= QThread::currentThread() != receiver.thread();
    got.emplace_back(name, count);
  });
  auto notify = bridge.callback();
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&notify, t] {
      for (int i = 0; i < kEach; ++i) notify(serv::NotifyLog, "job" + std::to_string(t), i);
    });
  }
  // Joining handles no Qt events, so all 8000 notifications are still waiting afterwards.
  for (auto& th : threads) th.join();
  // nothing runs before the receiver's thread handles its events
  QVERIFY(got.empty());
  // Runs the event loop until 4 * 2000 calls have arrived or the time is up.
  QTRY_COMPARE(got.size(), size_t(kThreads * kEach));
  QVERIFY(!offThread);
  // Order is checked within each sending thread, as the threads may interleave freely. next[t]
  // holds the count due from thread t: "job2" gives '2' - '0' = 2, and its counts must run 0, 1, 2
  // and so on. Reading one digit limits kThreads to ten.
  std::vector<int> next(kThreads, 0);
  for (const auto& [name, count] : got) {
    int t = name.back() - '0';
    QCOMPARE(count, next[t]++);
  }
}

void PartsTest::notificationsStopWithTheBridge() {
  int calls = 0;
  // Declared outside the block so that the callback outlives the bridge it came from.
  serv::Runtime::NotifyFunc notify;
  {
    QObject receiver;
    gui::NotifyBridge bridge(&receiver,
                             [&](serv::NotifyEvent, const std::string&, int) { ++calls; });
    notify = bridge.callback();
    // Queued while the bridge lives, but no event loop runs before the block ends, so it must be
    // dropped with the bridge.
    notify(serv::NotifyLog, "queued", 0);
  }
  notify(serv::NotifyLog, "after", 0);
  // Gives a stray delivery the chance to happen; without the wait the count would be 0 in any
  // case.
  QTest::qWait(20);
  QCOMPARE(calls, 0);
}

QTEST_MAIN(PartsTest)
#include "parts_test.moc"
