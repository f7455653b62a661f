// The dialog of the AS2 task: the task's folders and the partnership it
// sends to, whose settings live in the partner's own file.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "as2/partner.h"
#include "fsglob/path.h"
#include "tasks/as2.h"
#include "vemorungui/taskdialogs.h"
#include "vemorungui/taskslot.h"

namespace gui {
namespace {

using Report = FormDialog::Report;

// Choices shown, and the values the partner file keeps for them.
const QStringList kSignings{QStringLiteral("SHA-256"), QStringLiteral("SHA-1"),
                            QStringLiteral("None")};
// Paired with kSignings by position: "sha-1" is entry 1 here and "SHA-1" is entry 1 there. Reorder
// or extend both together.
const char* const kSignValues[] = {"sha-256", "sha-1", ""};
const QStringList kEncryptions{QStringLiteral("AES-256-CBC"), QStringLiteral("AES-128-CBC"),
                               QStringLiteral("3DES"), QStringLiteral("None")};
// Paired with kEncryptions in the same way, so "3des" at index 2 shows as "3DES".
const char* const kEncryptValues[] = {"aes256-cbc", "aes128-cbc", "3des", ""};

// Finds the combo index for a stored value; N is deduced from the array, so one function serves
// both tables. The match is exact and case-sensitive. "aes128-cbc" gives 1 in kEncryptValues,
// while a value that is in no entry gives 0, the first choice.
template <std::size_t N>
int indexOf(const char* const (&values)[N], const std::string& value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value == values[i]) return static_cast<int>(i);
  }
  return 0;
}

const FileChoice kPem{QStringLiteral("Select certificate"),
                      QStringLiteral("PEM files (*.pem *.crt *.cer)|*.pem *.crt *.cer")};
const FileChoice kKey{QStringLiteral("Select private key"),
                      QStringLiteral("PEM files (*.pem *.key)|*.pem *.key")};

}  // namespace

// Edits two things at once: source folder, pattern, sent folder and partner name come from the
// task record, the other rows from the partner file that the record names. It uses onStore and
// present where the simpler dialogs call finishTaskDialog, because saving the partner file can
// fail and the store step must then be able to answer false.
void as2Dlg(DialogHost& host, serv::Task* task) {
  auto slot =
      TaskSlot::open<tasks::AS2Op>(task, "as2", [](tasks::AS2Op& r) { r.FilePattern = "*.*"; });
  if (!slot) return;
  auto& r = slot->record<tasks::AS2Op>();
  // Loading and saving both use this folder, which lies under the runtime's own path, so the
  // dialog writes back to where it read from.
  const std::string folder = as2::folder(fsglob::Dir(host.runtime().FullPath("as2")));
  // A partner file that cannot be read opens with the defaults of a new one.
  as2::Partner partner;
  if (auto loaded = as2::loadPartner(folder, r.Partner)) partner = *loaded;

  auto* d = new FormDialog(host.owner(), QStringLiteral("AS2 Task"), {630, 700});
  auto* name = d->addEdit(QStringLiteral("Partner:"), r.Partner);
  auto* partnerID = d->addEdit(QStringLiteral("Partner AS2 ID:"), partner.PartnerID);
  auto* ourID = d->addEdit(QStringLiteral("Our AS2 ID:"), partner.OurID);
  auto* url = d->addEdit(QStringLiteral("Partner URL:"), partner.URL);
  d->addNote(QStringLiteral("The partner's AS2 address, e.g. https://as2.example.com:4080/as2"));
  auto* partnerCert = d->addFile(QStringLiteral("Partner certificate:"), partner.PartnerCert, kPem);
  auto* ourCert = d->addFile(QStringLiteral("Our certificate:"), partner.OurCert, kPem);
  auto* ourKey = d->addFile(QStringLiteral("Our private key:"), partner.OurKey, kKey);
  auto* password = d->addPassword(QStringLiteral("Key password:"), partner.KeyPassword);
  // The combo takes an index, not a value, so the stored name is translated here and translated
  // back when the dialog is stored.
  auto* sign =
      d->addCombo(QStringLiteral("Signing:"), kSignings, indexOf(kSignValues, partner.Sign));
  auto* encrypt = d->addCombo(QStringLiteral("Encryption:"), kEncryptions,
                              indexOf(kEncryptValues, partner.Encrypt));
  auto* compress = d->addCheck(QStringLiteral("Compress"), partner.Compress);
  auto* asyncMDN = d->addEdit(QStringLiteral("Receipt URL:"), partner.AsyncMDN);
  d->addNote(
      QStringLiteral("Leave blank for receipts in the reply; else this service's AS2 address."));
  auto* inbox = d->addFolder(QStringLiteral("Inbox:"), partner.Inbox,
                             QStringLiteral("Select path for received files"));
  auto* dir = d->addFolder(QStringLiteral("Source directory:"), r.Dir,
                           QStringLiteral("Select path for input files"));
  auto* pattern = d->addEdit(QStringLiteral("File pattern:"), r.FilePattern);
  auto* sent = d->addFolder(QStringLiteral("Sent directory:"), r.SentDir,
                            QStringLiteral("Select path for sent files"));
  d->addNote(
      QStringLiteral("Leave 'Sent directory' blank to delete files once the partner has them."));
  d->addMessageLine();
  // A check returns the message to show, or an empty string when the field passes. The two signing
  // checks further down follow the same convention.
  d->addCheck(notEmpty(name, "Partner can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(partnerID, "Partner AS2 ID can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(ourID, "Our AS2 ID can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(url, "Partner URL can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(partnerCert, "Partner certificate can not be empty."), Report::MessageLine);
  // Signing takes our certificate and key; a partnership without signatures needs neither.
  const auto whenSigning = [sign](QLineEdit* edit, const char* message) {
    // Builds a check that reads the Signing combo each time it runs, not when the dialog is built,
    // so a choice changed just before OK counts. The pointers are captured by value because the
    // check outlives this call.
    return [sign, edit, message] {
      // The combo's index goes straight into the value table, which therefore needs an entry for
      // every choice in kSignings.
      bool signing = *kSignValues[sign->currentIndex()] != '\0';
      return signing && edit->text().isEmpty() ? QString::fromUtf8(message) : QString();
    };
  };
  d->addCheck(whenSigning(ourCert, "Our certificate can not be empty when signing."),
              Report::MessageLine);
  d->addCheck(whenSigning(ourKey, "Our private key can not be empty when signing."),
              Report::MessageLine);
  d->addCheck(notEmpty(dir, "Source directory can not be empty."), Report::MessageLine);
  d->addCheck(notEmpty(pattern, "File pattern can not be empty."), Report::MessageLine);

  // The partnership is saved first; a refused one keeps the dialog open with
  // the reason, and the task is only stored once its partner file is.
  d->onStore([=, &host, &r]() mutable {
    // Starts from the partner as loaded, so a field that has no row in this dialog keeps its
    // value. The captured original stays untouched, and a second try after a refused save starts
    // from it again.
    as2::Partner p = partner;
    p.Name = stdtext(name->text());
    p.PartnerID = stdtext(partnerID->text());
    p.OurID = stdtext(ourID->text());
    p.URL = stdtext(url->text());
    p.PartnerCert = stdtext(partnerCert->text());
    p.OurCert = stdtext(ourCert->text());
    p.OurKey = stdtext(ourKey->text());
    p.KeyPassword = stdtext(password->text());
    // Turns the choices back into stored values by position: signing index 0 becomes "sha-256",
    // encryption index 1 becomes "aes128-cbc".
    p.Sign = kSignValues[sign->currentIndex()];
    p.Encrypt = kEncryptValues[encrypt->currentIndex()];
    p.Compress = compress->isChecked();
    p.AsyncMDN = stdtext(asyncMDN->text());
    p.Inbox = stdtext(inbox->text());
    // An Error tests true when there is something to report. The task record has not been written
    // yet at this point, so a refused save leaves it as it was.
    if (base::Error e = as2::savePartner(folder, p)) {
      d->report(qtext(e.text()), Report::MessageLine);
      return false;
    }
    // The task keeps only the partner's name, which loadPartner is given when the dialog is opened
    // for this task again; the other partner settings stay in the file.
    r.Partner = p.Name;
    r.Dir = stdtext(dir->text());
    r.FilePattern = stdtext(pattern->text());
    r.SentDir = stdtext(sent->text());
    // Comes last, so that the record is handed over with all of its fields written.
    slot->handOver(host);
    return true;
  });
  d->present();
}

}  // namespace gui
