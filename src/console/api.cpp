/*
 * Answers the console's HTTP calls by turning job states, job definitions and log rows into JSON.
 * A call for one job starts with findJob, which yields a copy of the job's state or leads to a
 * 404, and secretsOf then supplies the scrubber for that job's texts. stateJson, fieldsJson and
 * rowsArray build the parts of a body, and jsonResponse serialises it. events differs: it returns
 * a stream callback that hands the client's sink to the live log.
 */
#include "console/api.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "console/livelog.h"
#include "console/rows.h"
#include "console/secrets.h"
#include "csvtail/csvtail.h"

namespace console {

using nlohmann::json;

namespace {

// Gives UTC in whole seconds, so 1709658249 becomes "2024-03-05T17:04:09Z"; an absent time becomes
// JSON null rather than an empty text.
json timeOrNull(const std::optional<serv::JobStats::Time>& t) {
  if (!t) return nullptr;
  std::time_t secs = std::chrono::system_clock::to_time_t(*t);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  // A four-digit year takes 20 characters and the closing null, which fits in 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// A job's state as the job list shows it; texts pass through the job's secrets.
json stateJson(const serv::JobState& st, const Secrets& secrets) {
  json task = nullptr;
  // Index 0 is a real task, so only a negative index leaves "task" null.
  if (st.stats.taskIndex >= 0) task = {{"index", st.stats.taskIndex}, {"name", st.stats.taskName}};
  return {{"name", st.name},
          {"loaded", st.loaded},
          {"running", st.running},
          {"lastError", secrets.scrub(st.lastError)},
          {"task", task},
          {"lastPassStart", timeOrNull(st.stats.lastPassStart)},
          {"lastPassEnd", timeOrNull(st.stats.lastPassEnd)},
          {"lastSuccess", timeOrNull(st.stats.lastSuccess)},
          {"passes", st.stats.passes},
          {"failures", st.stats.failures}};
}

// A record's fields by name, secrets masked (an empty secret stays empty).
json fieldsJson(const std::vector<serv::Field>& fields, const Secrets& secrets) {
  // Starting from object() makes a record without fields come out as {} instead of null.
  json out = json::object();
  for (const serv::Field& f : fields) {
    std::string name(f.name);
    // The variant holds pointers to the values, and the pointed-to type picks the branch at
    // compile time. A new field type lands in the last branch, which copies the value unscrubbed.
    std::visit(
        [&](auto* v) {
          using T = std::remove_pointer_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            out[name] = f.secret ? (v->empty() ? "" : kMasked) : secrets.scrub(*v);
          } else if constexpr (std::is_same_v<T, serv::StringList>) {
            // A null list and an empty one both come out as [].
            json list = json::array();
            if (*v) {
              for (const auto& s : **v) list.push_back(secrets.scrub(s));
            }
            out[name] = list;
          } else {
            out[name] = *v;
          }
        },
        f.value);
  }
  return out;
}

// Strips blanks only; tabs stay. For "  ab c " first is 2 and the last non-blank is 5, so 4
// characters remain: "ab c". The early return matters because substr throws when given npos as its
// start.
std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Log and error texts may hold bytes that are not UTF-8. The replace handler turns them into
// U+FFFD, where the default handler would make dump throw.
httpd::Response jsonResponse(int status, const json& body) {
  return httpd::Response::json(status, body.dump(-1, ' ', false, json::error_handler_t::replace))
      .with("Cache-Control", "no-store");
}

std::optional<serv::JobState> findJob(const serv::Runtime& rt, const httpd::Request& req) {
  const std::string& name = req.param("name");
  if (name.empty()) return std::nullopt;
  return rt.jobStateOf(name);
}

Secrets secretsOf(const serv::JobState& st) { return st.job ? Secrets(*st.job) : Secrets(); }

httpd::Response notAJob() { return errorResponse(404, "no such job"); }

// A row may have fewer than four columns: one with two gives its time and message, and "file" and
// "newFile" are empty texts.
json rowsArray(const std::vector<csvtail::Record>& rows, const Secrets& secrets) {
  json out = json::array();
  for (const auto& row : rows) {
    auto at = [&](std::size_t i) { return i < row.size() ? secrets.scrub(row[i]) : std::string(); };
    out.push_back(
        {{"time", at(0)}, {"message", trimmed(at(1))}, {"file", at(2)}, {"newFile", at(3)}});
  }
  return out;
}

}  // namespace

// Builds the same row objects as the log call, but as plain text. The compact form escapes line
// feeds inside values, so the result is a single line.
std::string rowsJson(const std::vector<csvtail::Record>& rows, const Secrets& secrets) {
  return json{{"rows", rowsArray(rows, secrets)}}.dump(-1, ' ', false,
                                                       json::error_handler_t::replace);
}

httpd::Response errorResponse(int status, const std::string& text) {
  return jsonResponse(status, {{"error", text}});
}

std::optional<int> parseTail(std::string_view query) {
  auto pairs = httpd::parseQuery(query);
  if (!pairs) return std::nullopt;
  int tail = kShownRows;
  // Every "tail" in the query is checked and the last one wins: "tail=5&tail=20" gives 20, while
  // "tail=x&tail=20" is refused. Other names are ignored.
  for (const auto& [name, value] : *pairs) {
    if (name != "tail") continue;
    const char* end = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), end, tail);
    // The ptr test refuses trailing text such as "20x", which from_chars alone would read as 20.
    // An empty value or one too large for int sets ec.
    if (ec != std::errc() || ptr != end || tail < 1 || tail > kMaxTail) return std::nullopt;
  }
  return tail;
}

httpd::Response Api::jobs(const httpd::Request&) const {
  json list = json::array();
  // Each job is scrubbed with its own secrets, not with those of the whole list.
  for (const serv::JobState& st : rt_.jobStates()) list.push_back(stateJson(st, secretsOf(st)));
  return jsonResponse(200, {{"jobs", std::move(list)}});
}

httpd::Response Api::job(const httpd::Request& req) const {
  auto st = findJob(rt_, req);
  if (!st) return notAJob();
  Secrets secrets = secretsOf(*st);
  json body = stateJson(*st, secrets);
  json tasks = json::array();
  // Without a definition the reply still has the state and an empty "tasks", but no "options".
  if (st->job) {
    body["options"] = fieldsJson(st->job->options.fields(), secrets);
    int index = 0;
    for (auto& task : st->job->tasks) {
      tasks.push_back({{"index", index++},
                       {"name", task->TaskName()},
                       {"details", secrets.scrub(task->String())},
                       {"fields", fieldsJson(task->fields(), secrets)}});
    }
  }
  body["tasks"] = std::move(tasks);
  return jsonResponse(200, body);
}

httpd::Response Api::log(const httpd::Request& req) const {
  auto st = findJob(rt_, req);
  if (!st) return notAJob();
  auto tail = parseTail(req.query);
  // The job is looked up first, so an unknown name gets 404 even when tail is bad too.
  if (!tail) return errorResponse(400, fmt::format("tail must be a number from 1 to {}", kMaxTail));
  Secrets secrets = secretsOf(*st);
  // A job that never logged has no log file: no rows.
  auto read = csvtail::tail(rt_.jobPrefix(st->name) + ".csv", *tail);
  std::vector<csvtail::Record> rows = read ? std::move(*read) : std::vector<csvtail::Record>();
  return jsonResponse(200, {{"name", st->name}, {"rows", rowsArray(rows, secrets)}});
}

httpd::Response Api::events(const httpd::Request& req) const {
  auto st = findJob(rt_, req);
  if (!st) return notAJob();
  httpd::Response resp;
  // X-Accel-Buffering tells an nginx proxy in front to pass events on at once instead of
  // collecting them.
  resp.headers = {{"Content-Type", "text/event-stream"},
                  {"Cache-Control", "no-store"},
                  {"X-Accel-Buffering", "no"}};
  // The callback can outlive this call, so it captures the live log by reference and everything
  // else by value, and neither this object nor the request. The live log must outlast the stream.
  LiveLog& live = live_;
  std::string name = st->name;
  std::string path = rt_.jobPrefix(name) + ".csv";
  auto secrets = std::make_shared<Secrets>(secretsOf(*st));
  resp.stream = [&live, name, path, secrets](std::shared_ptr<httpd::StreamSink> sink) {
    live.follow(name, path, secrets, std::move(sink));
  };
  return resp;
}

httpd::Response Api::run(const httpd::Request& req) const {
  auto st = findJob(rt_, req);
  if (!st) return notAJob();
  // A job that is not loaded is refused before Run is reached.
  if (!st->loaded) return errorResponse(409, st->lastError);
  rt_.Run(st->name);
  return jsonResponse(202, stateJson(*rt_.jobStateOf(st->name), secretsOf(*st)));
}

// Unlike run, this accepts a job that is not loaded.
httpd::Response Api::stop(const httpd::Request& req) const {
  auto st = findJob(rt_, req);
  if (!st) return notAJob();
  rt_.Stop(st->name);
  return jsonResponse(202, stateJson(*rt_.jobStateOf(st->name), secretsOf(*st)));
}

httpd::Response Api::runAll(const httpd::Request&) const {
  base::ignoreError(rt_.RunAll(), "RunAll reports no error of its own");
  // The count is read after the call and may have changed by the time the client sees it.
  return jsonResponse(202, {{"running", rt_.RunningCount()}});
}

httpd::Response Api::stopAll(const httpd::Request&) const {
  rt_.StopAll();
  return jsonResponse(202, {{"running", rt_.RunningCount()}});
}

// The router serves this without the token, so the body carries a count and no job names.
httpd::Response Api::health(const httpd::Request&) const {
  // RunningCount takes the runtime's lock: a stuck runtime shows here.
  return jsonResponse(200, {{"status", "ok"}, {"running", rt_.RunningCount()}});
}

}  // namespace console
