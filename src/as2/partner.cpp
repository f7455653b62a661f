/*
 * Turns partner files into Partner values and back, and finds the partnership of an incoming
 * message. Loading and saving both go through Partner::validate, so an invalid partnership is
 * neither handed out nor written. A partner's name is its file name and is not stored in the JSON,
 * which is why it is checked before a path is built from it. findPartner reads the files anew on
 * each call, so an edited file counts from the next message on.
 */
#include "as2/partner.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "as2/cms.h"
#include "as2/jsonfile.h"
#include "base/proclog.h"
#include "base/quote.h"
#include "fsglob/path.h"
#include "secret/secret.h"

namespace as2 {

const base::Error ErrUnknownPartner("as2: no partnership for these AS2 IDs");

namespace {

using Json = nlohmann::ordered_json;

// Keeps a name from leading out of the partner folder: no separators, and no leading dot, which
// also rules out "..". The explicit length of 3 makes the zero byte part of the searched set.
bool plainName(const std::string& name) {
  return !name.empty() && name.front() != '.' &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// The name must have passed plainName first; loadPartner calls it directly and savePartner through
// validate.
std::string partnerPath(const std::string& as2Folder, const std::string& name) {
  return fsglob::join(partnerFolder(as2Folder), name + ".json");
}

// A member of `j`: its text, or `fallback` when it is missing.
std::string text(const Json& j, const char* key, const std::string& fallback = {}) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// AS2 IDs are 1 to 128 printable ASCII characters (RFC 4130, 6.2).
bool validID(const std::string& id) {
  return !id.empty() && id.size() <= 128 &&
         std::all_of(id.begin(), id.end(), [](unsigned char c) { return c >= 32 && c < 127; });
}

}  // namespace

// Returns the first problem found; an empty error means that all is well.
base::Error Partner::validate() const {
  auto bad = [&](std::string_view why) {
    return base::Error(fmt::format("as2: partner {}: {}", base::quoted(Name), why));
  };
  if (!plainName(Name)) return bad("the name must be a file name");
  if (!validID(OurID)) return bad("our AS2 ID must be 1 to 128 printable characters");
  if (!validID(PartnerID)) return bad("the partner's AS2 ID must be 1 to 128 printable characters");
  if (URL.rfind("http://", 0) != 0 && URL.rfind("https://", 0) != 0) {
    return bad("the URL must start with http:// or https://");
  }
  if (!AsyncMDN.empty() && AsyncMDN.rfind("http://", 0) != 0 &&
      AsyncMDN.rfind("https://", 0) != 0) {
    return bad("the receipt URL must start with http:// or https://");
  }
  if (!Sign.empty() && Sign != "sha-256" && Sign != "sha-1")
    return bad("Sign must be sha-256, sha-1 or empty");
  if (!Encrypt.empty() && !cipherOf(Encrypt))
    return bad("Encrypt must be aes256-cbc, aes128-cbc, 3des or empty");
  if (PartnerCert.empty()) return bad("the partner's certificate is missing");
  // Our certificate and key may both be missing for a partner that we do not sign for.
  if (!Sign.empty() && (OurCert.empty() || OurKey.empty())) {
    return bad("signing needs our certificate and key");
  }
  if (Timeout <= 0) return bad("the timeout must be a positive number of seconds");
  return {};
}

std::string folder(const std::string& jobFolder) {
  const char* set = std::getenv("VEMOSERVER_AS2_DIR");
  // A variable that is set but empty counts as not set.
  if (set && *set) return set;
  return fsglob::join(jobFolder, "as2");
}

std::string partnerFolder(const std::string& as2Folder) {
  return fsglob::join(as2Folder, "partners");
}

std::string resolve(const std::string& as2Folder, const std::string& path) {
  // An empty path stays empty, so that a setting left out does not turn into the AS2 folder
  // itself.
  if (path.empty() || path.front() == '/') return path;
  return fsglob::join(as2Folder, path);
}

base::Result<Partner> loadPartner(const std::string& as2Folder, const std::string& name) {
  if (!plainName(name)) return base::fail(fmt::format("as2: no partner {}", base::quoted(name)));
  std::string path = partnerPath(as2Folder, name);
  auto j = loadJson(path);
  if (!j) return base::fail(j.error());
  if (!j->is_object()) return base::fail(fmt::format("as2: {} is not a JSON object", path));
  Partner p;
  p.Name = name;
  p.OurID = text(*j, "OurID");
  p.PartnerID = text(*j, "PartnerID");
  p.URL = text(*j, "URL");
  p.PartnerCert = text(*j, "PartnerCert");
  p.OurCert = text(*j, "OurCert");
  p.OurKey = text(*j, "OurKey");
  auto password = secret::unprotect(text(*j, "KeyPassword"));
  if (!password) return base::fail(password.error());
  p.KeyPassword = std::move(*password);
  // A missing Sign or Encrypt keeps the default of the struct, while an empty string in the file
  // turns it off: no Sign means "sha-256", "Sign": "" means unsigned.
  p.Sign = text(*j, "Sign", p.Sign);
  p.Encrypt = text(*j, "Encrypt", p.Encrypt);
  // A value of the wrong type is ignored and the default stays, here and for Timeout: "Timeout":
  // "60" leaves 300 seconds.
  if (auto it = j->find("Compress"); it != j->end() && it->is_boolean())
    p.Compress = it->get<bool>();
  p.AsyncMDN = text(*j, "AsyncMDN");
  p.Inbox = text(*j, "Inbox");
  if (auto it = j->find("Timeout"); it != j->end() && it->is_number_integer()) {
    p.Timeout = it->get<std::int64_t>();
  }
  // Checked after all members are read, so hand-edited files meet the same rules as saved ones.
  if (auto e = p.validate()) return base::fail(e);
  return p;
}

base::Error savePartner(const std::string& as2Folder, const Partner& partner) {
  // Comes before anything touches the disk, and also vouches for the name used in the path below.
  if (auto e = partner.validate()) return e;
  auto password = secret::protect(partner.KeyPassword);
  if (!password) return password.error();
  Json j;
  j["OurID"] = partner.OurID;
  j["PartnerID"] = partner.PartnerID;
  j["URL"] = partner.URL;
  j["PartnerCert"] = partner.PartnerCert;
  j["OurCert"] = partner.OurCert;
  j["OurKey"] = partner.OurKey;
  j["KeyPassword"] = *password;
  j["Sign"] = partner.Sign;
  j["Encrypt"] = partner.Encrypt;
  j["Compress"] = partner.Compress;
  j["AsyncMDN"] = partner.AsyncMDN;
  j["Inbox"] = partner.Inbox;
  j["Timeout"] = partner.Timeout;
  std::error_code ec;
  // The folder is made on the first save; one that exists already is no error.
  std::filesystem::create_directories(partnerFolder(as2Folder), ec);
  if (ec) return base::Error(fmt::format("create {}: {}", partnerFolder(as2Folder), ec.message()));
  return saveJson(partnerPath(as2Folder, partner.Name), j);
}

std::vector<std::string> partnerNames(const std::string& as2Folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code, a folder that cannot be opened, such as one not made yet, gives an empty
  // list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(partnerFolder(as2Folder), ec)) {
    std::string file = entry.path().filename().string();
    // More than 5 characters, so that a file called just ".json" does not yield an empty name;
    // "acme.json" yields "acme".
    if (file.size() > 5 && file.ends_with(".json") && entry.is_regular_file(ec)) {
      names.push_back(file.substr(0, file.size() - 5));
    }
  }
  // Directory order is not defined. Sorting makes findPartner settle on the same file each time
  // when two hold the same pair of IDs.
  std::sort(names.begin(), names.end());
  return names;
}

base::Result<Partner> findPartner(const std::string& as2Folder, const std::string& from,
                                  const std::string& to) {
  for (const std::string& name : partnerNames(as2Folder)) {
    auto p = loadPartner(as2Folder, name);
    // One broken file must not stop messages from the other partners.
    if (!p) {
      base::plogf("as2: partner file {} passed over: {}", name, p.error().text());
      continue;
    }
    // The sides are swapped on purpose: the sender of an incoming message is the partner, its
    // addressee is us. The comparison is exact, including case.
    if (p->PartnerID == from && p->OurID == to) return p;
  }
  return base::fail(ErrUnknownPartner);
}

}  // namespace as2
