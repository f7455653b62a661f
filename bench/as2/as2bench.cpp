// The sending side of the AS2 benchmark:
//   as2bench send FOLDER PARTNER FILE     sends FILE once and waits for its receipt
//   as2bench many FOLDER PARTNER FILE N   sends FILE N times, one after another,
//                                         and prints messages per second
//   as2bench bare URL FILE N              posts FILE N times with the same HTTP
//                                         client, no AS2 at all (the baseline of
//                                         "many"), and prints requests per second
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "as2/http.h"
#include "as2/identity.h"
#include "as2/partner.h"
#include "as2/sender.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "as2bench: %s\n", why.c_str());
  return 1;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int sendMany(const std::string& folder, const std::string& name, const std::string& file, int n) {
  auto partner = as2::loadPartner(folder, name);
  if (!partner) return fail(partner.error().text());
  auto id = as2::loadIdentity(folder, *partner);
  if (!id) return fail(id.error().text());
  as2::Sender sender(folder, *partner, *id);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    as2::SendResult r = sender.Send(base::Context(), file);
    if (r.err) return fail(r.err.text());
  }
  if (n > 1) std::printf("%.1f messages/s\n", n / seconds(start));
  return 0;
}

int postMany(const std::string& url, const std::string& file, int n) {
  auto body = as2::Blob::open(file);
  if (!body) return fail(body.error().text());
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    auto reply = as2::post(base::Context(), {url, {}, {*body}});
    if (!reply) return fail(reply.error().text());
  }
  std::printf("%.1f requests/s\n", n / seconds(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "send" && argc == 5) return sendMany(argv[2], argv[3], argv[4], 1);
  if (mode == "many" && argc == 6) return sendMany(argv[2], argv[3], argv[4], std::atoi(argv[5]));
  if (mode == "bare" && argc == 5) return postMany(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(
      stderr,
      "usage: as2bench send FOLDER PARTNER FILE | many FOLDER PARTNER FILE N | bare URL FILE N\n");
  return 2;
}
