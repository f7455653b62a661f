#pragma once

// Two AS2 folders that trade with each other: "ours" (AS2 ID VEMO) with a
// partner file for ACME, and "theirs" (ACME) with one for VEMO, each with
// its own key and the other's certificate; received files go to "inbox".

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "as2/blob.h"
#include "as2/identity.h"
#include "as2/partner.h"
#include "support/as2_identities.h"
#include "support/tempdir.h"

namespace testsupport {

struct Partnership {
  TempDir dir;
  std::string ours = dir / "ours";
  std::string theirs = dir / "theirs";
  TestIdentity us, them;
  as2::Partner toThem;  // kept in ours
  as2::Partner toUs;    // kept in theirs

  Partnership() {
    std::filesystem::create_directories(dir / "keys");
    us = makeIdentity(dir / "keys", "vemo");
    them = makeIdentity(dir / "keys", "acme");
    toThem = side("acme", "VEMO", "ACME", us, them);
    toUs = side("vemo", "ACME", "VEMO", them, us);
    save();
  }

  static as2::Partner side(const std::string& name, const std::string& ourID,
                           const std::string& partnerID, const TestIdentity& mine,
                           const TestIdentity& other) {
    as2::Partner p;
    p.Name = name;
    p.OurID = ourID;
    p.PartnerID = partnerID;
    p.URL = "http://127.0.0.1:9/as2";
    p.PartnerCert = other.cert;
    p.OurCert = mine.cert;
    p.OurKey = mine.key;
    p.Inbox = "inbox";
    return p;
  }

  void save() {
    if (auto e = as2::savePartner(ours, toThem)) throw std::runtime_error(e.text());
    if (auto e = as2::savePartner(theirs, toUs)) throw std::runtime_error(e.text());
  }

  as2::Identity ourIdentity() const { return *as2::loadIdentity(ours, toThem); }
  as2::Identity theirIdentity() const { return *as2::loadIdentity(theirs, toUs); }

  std::string theirInbox() const { return theirs + "/inbox"; }
  std::string ourInbox() const { return ours + "/inbox"; }
};

/// Whether the file at `path` holds `expected`, said briefly when it does not.
inline ::testing::AssertionResult holds(const std::string& path, const std::string& expected) {
  std::string got = readFile(path);
  if (got == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << path << " holds " << got.size() << " bytes, " << expected.size() << " expected";
}

/// Writes `pieces` one after the other into the file `path`.
inline void writePieces(const std::string& path, const as2::Pieces& pieces) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const as2::Blob& b : pieces) out << *b.str(std::size_t(1) << 34);
}

/// The names of the files in `folder`, the staging folder left out.
inline std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
