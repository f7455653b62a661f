/*
 * Builds the dialog for a new or an existing job and applies it on OK. The checks run in the order
 * they are added; once all pass, the store step writes the controls into the shared job, saves it,
 * removes the old file after a rename, and then updates the runtime and the job list. The names
 * passed along in these steps are file names, extension included.
 */
#include "vemorungui/jobdialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include "vemorungui/formdialog.h"
#include "vemorungui/mailrows.h"
#include "vemorungui/messages.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

using Report = FormDialog::Report;

// Characters a job name must not hold. "/" would put the job file outside the
// job folder.
constexpr std::string_view kRefused = ":,?#";
// A set of its own, so that its message names only this character. For "a/b:c" the check of
// kRefused comes first and is the one reported.
constexpr std::string_view kSeparator = "/";

QString refusedMessage(std::string_view chars) {
  return QStringLiteral("Not allowed characters \"%1\" in job name")
      .arg(QString::fromLatin1(chars.data(), static_cast<qsizetype>(chars.size())));
}

// The job name as the file is named: ".json" is appended unless the name
// already ends in it (in lower case).
std::string fileName(const QString& name) {
  std::string n = stdtext(name);
  // "backup" becomes "backup.json" and "backup.json" stays, but "backup.JSON" becomes
  // "backup.JSON.json".
  if (!n.ends_with(".json")) n += ".json";
  return n;
}

}  // namespace

void showJobDlg(DialogHost& host, const std::string& name, const std::shared_ptr<serv::Job>& job,
                bool update) {
  serv::Options& o = job->options;
  auto* d = new FormDialog(host.owner(), QStringLiteral("Job"), {630, 450});
  auto* jobName = d->addEdit(QStringLiteral("Job name:"), name);
  auto* verbose = d->addCheck(QStringLiteral("Verbose log output"), o.Verbose);
  auto* stopOnError = d->addCheck(QStringLiteral("Stop on error"), o.StopOnError);
  auto* emailOnError = d->addCheck(QStringLiteral("Email on error"), o.EmailOnError);
  MailRows mail = MailRows::add(d, o);
  d->addMessageLine(QStringLiteral("If enabled error emails are sent only once an hour."));

  // `toggled` fires only on a change, so the rows' first state is set by hand.
  mail.setEnabled(o.EmailOnError);
  QObject::connect(emailOnError, &QCheckBox::toggled, d, [mail](bool on) { mail.setEnabled(on); });

  d->addCheck(notEmpty(jobName, "Missing job name"), Report::InfoBox);
  for (std::string_view refused : {kRefused, kSeparator}) {
    d->addCheck(
        [jobName, refused] {
          std::string n = stdtext(jobName->text());
          bool bad = n.find_first_of(refused) != std::string::npos;
          return bad ? refusedMessage(refused) : QString();
        },
        Report::InfoBox);
  }
  // Only while error e-mails are on.
  mail.addChecks(d, [emailOnError] { return emailOnError->isChecked(); });

  d->onStore([=, &host] {
    std::string newName = fileName(jobName->text());
    // save writes the job object itself, so the new options must be in it beforehand; this copy
    // puts the old ones back if the save fails.
    serv::Options before = job->options;
    serv::Options& options = job->options;
    options.Verbose = verbose->isChecked();
    options.StopOnError = stopOnError->isChecked();
    options.EmailOnError = emailOnError->isChecked();
    mail.store(options);
    // Saved under the new name first: a failed save loses neither file.
    if (base::Error err = host.jobFiles().save(newName, *job)) {
      job->options = before;
      showInformation(d, QStringLiteral("Can not save job. ") + qtext(err.text()));
      return false;
    }
    // Editing "a.json" to "b" gives "b.json", a rename; a new job has no old file, so it never
    // counts as one.
    bool renamed = update && newName != name;
    if (renamed) {
      // A failure here is only reported: the job is already saved under its new name, so the
      // runtime and the list must still follow.
      if (base::Error err = host.jobFiles().removeFile(name)) {
        showInformation(host.owner(),
                        QStringLiteral("Can not remove old job. ") + qtext(err.text()));
      }
    }
    host.runtime().Update(update ? name : std::string(), newName, job);
    host.refreshJobs(host.jobPosition());
    return true;
  });
  d->present();
}

}  // namespace gui
