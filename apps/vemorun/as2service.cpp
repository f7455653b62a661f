/*
 * Runs an HTTP endpoint that takes AS2 messages and a background thread that delivers the receipts
 * they ask for. A request's body goes to a file, the receiver turns it into a reply and perhaps a
 * receipt, and the receipt is queued with the courier whose Run loop the thread executes. Handler
 * and thread share one heap block of parts and its cancel source, which the destructor uses to
 * wind both down.
 */
#include "as2service.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "as2/courier.h"
#include "as2/partner.h"
#include "as2/receiver.h"
#include "base/context.h"
#include "base/proclog.h"
#include "fsglob/path.h"
#include "httpd/httpd.h"

namespace vemorun {

struct AS2Service::Parts {
  base::CancelSource stop;
  std::unique_ptr<as2::Receiver> receiver;
  std::unique_ptr<as2::Courier> courier;
  std::unique_ptr<httpd::Server> server;
  std::thread delivery;
};

namespace {

std::string setting(const char* name) {
  const char* v = std::getenv(name);
  // Callers can't tell an unset variable from an empty one.
  return v ? v : "";
}

httpd::Response answer(as2::Reply reply) {
  httpd::Response r;
  r.status = reply.status;
  for (const auto& [name, value] : reply.headers.fields()) r.headers.push_back({name, value});
  r.body = std::move(reply.body);
  return r;
}

}  // namespace

base::Result<std::unique_ptr<AS2Service>> AS2Service::fromEnvironment(
    const std::string& jobFolder) {
  std::string listen = setting("VEMOSERVER_AS2_LISTEN");
  // A null pointer here is a success: the service is simply not enabled.
  if (listen.empty()) return std::unique_ptr<AS2Service>();
  std::uint64_t maxBytes = std::uint64_t{2} << 30;
  if (std::string max = setting("VEMOSERVER_AS2_MAX_BYTES"); !max.empty()) {
    auto [end, ec] = std::from_chars(max.data(), max.data() + max.size(), maxBytes);
    // The whole text must be a number: "10MB" stops at the M and is refused, as are zero and
    // values that overflow 64 bits.
    if (ec != std::errc() || end != max.data() + max.size() || maxBytes == 0) {
      return base::fail(fmt::format("VEMOSERVER_AS2_MAX_BYTES is not a number of bytes: {}", max));
    }
  }
  std::string folder = as2::folder(jobFolder);
  // Bodies land beside the state, so that they never pass through memory.
  std::string incoming = fsglob::join(fsglob::join(folder, "state"), "incoming");
  std::error_code ec;
  std::filesystem::create_directories(incoming, ec);
  if (ec) return base::fail(fmt::format("create {}: {}", incoming, ec.message()));

  auto parts = std::make_unique<Parts>();
  parts->receiver = std::make_unique<as2::Receiver>(as2::ReceiverSettings{folder, maxBytes});
  parts->courier = std::make_unique<as2::Courier>(folder);
  // The handler and the thread keep this raw pointer. It stays valid when the unique_ptr moves
  // into the service, because the block itself doesn't move.
  Parts* p = parts.get();
  httpd::Router router;
  httpd::RouteOptions route;
  route.open = true;  // messages are authenticated by their signatures
  route.bodyToFile = httpd::BodyToFile{incoming, maxBytes};
  router.add(
      "POST", "/as2",
      [p](const httpd::Request& req) {
        as2::Headers headers;
        for (const httpd::Header& h : req.headers) headers.add(h.name, h.value);
        as2::Received got = p->receiver->receive(p->stop.context(), headers, req.bodyFile);
        if (got.receipt) {
          // A receipt that can't be queued is only logged; the sender still gets the reply.
          if (base::Error e = p->courier->enqueue(*got.receipt)) {
            base::plogf("as2: receipt to {} not queued: {}", got.receipt->url, e.text());
          }
        }
        return answer(std::move(got.reply));
      },
      route);
  httpd::Options options;
  options.address = listen;
  options.certFile = setting("VEMOSERVER_AS2_TLS_CERT");
  options.keyFile = setting("VEMOSERVER_AS2_TLS_KEY");
  // Requests may arrive from here on, so the receiver and courier must already exist.
  auto server = httpd::Server::Start(options, std::move(router));
  if (!server) return base::fail(server.error());
  parts->server = std::move(*server);
  // Started after the last error return, since destroying a joinable std::thread would terminate
  // the process.
  parts->delivery = std::thread([p] { p->courier->Run(p->stop.context()); });
  base::plogf("AS2 receiver listening on {}", parts->server->address());
  return std::unique_ptr<AS2Service>(new AS2Service(std::move(parts)));
}

AS2Service::AS2Service(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

AS2Service::~AS2Service() {
  // Cancelling comes first: the context is the only stop signal Run is given, and the join below
  // waits for it to return.
  parts_->stop.cancel();
  parts_->server->Stop();
  parts_->delivery.join();
}

const std::string& AS2Service::address() const { return parts_->server->address(); }

}  // namespace vemorun
