// Reading and writing job files.
#include <fcntl.h>
#include <fmt/format.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/atomicfile.h"
#include "base/json.h"
#include "base/regularfile.h"
#include "secret/secret.h"
#include "serv/job.h"
#include "serv/registry.h"

namespace serv {
namespace {

std::vector<Field> taskFields(Task& task) { return task.fields(); }

// The case numbers are positions in the variant `Field::value`, so reordering its alternatives
// changes these names without a compile error.
std::string_view typeName(const Field& f) {
  switch (f.value.index()) {
    case 0:
      return "string";
    case 1:
      return "bool";
    case 2:
      return "int";
    default:
      return "[]string";
  }
}

// A number is quoted with its text: a TaskTypes of 7 gives "json: cannot unmarshal number 7 into
// field Options.TaskTypes of type []string".
base::Error typeError(std::string_view record, const Field& f, const base::json::Value& v) {
  std::string_view what = v.kindName();
  std::string number = v.kind == base::json::Value::Number ? "number " + v.text : "";
  return base::Error(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}",
                                 number.empty() ? what : std::string_view(number), record, f.name,
                                 typeName(f)));
}

// An exact name wins over one that differs only in case, hence two passes: "verbose" finds Verbose
// only when no field is spelled "verbose". The result points into `fields` and is valid as long as
// that vector is not changed.
Field* findField(std::vector<Field>& fields, std::string_view name) {
  for (auto& f : fields) {
    if (f.name == name) return &f;
  }
  for (auto& f : fields) {
    if (f.name.size() == name.size() &&
        ::strncasecmp(f.name.data(), name.data(), name.size()) == 0) {
      return &f;
    }
  }
  return nullptr;
}

// Assigns one JSON value to a field with the standard reader's rules: null
// leaves scalars alone and empties lists; a value of another type fails.
base::Error assign(std::string_view record, Field& f, const base::json::Value& v) {
  using base::json::Value;
  if (auto* s = std::get_if<std::string*>(&f.value)) {
    if (v.kind == Value::Null) return {};
    if (v.kind != Value::String) return typeError(record, f, v);
    **s = v.text;
  } else if (auto* b = std::get_if<bool*>(&f.value)) {
    if (v.kind == Value::Null) return {};
    if (v.kind != Value::Bool) return typeError(record, f, v);
    **b = v.boolean;
  } else if (auto* n = std::get_if<std::int64_t*>(&f.value)) {
    if (v.kind == Value::Null) return {};
    if (v.kind != Value::Number) return typeError(record, f, v);
    std::int64_t parsed = 0;
    auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), parsed);
    // The whole text must be consumed: "1.5" stops at the point and "1e3" at the letter, and both
    // fail, as does a number beyond 64 bits. Parsing into a local leaves the field as it was on
    // failure.
    if (ec != std::errc() || end != v.text.data() + v.text.size()) return typeError(record, f, v);
    **n = parsed;
  } else {
    auto* list = std::get<StringList*>(f.value);
    if (v.kind == Value::Null) {
      list->reset();
      return {};
    }
    if (v.kind != Value::Array) return typeError(record, f, v);
    // Collected aside, so that a bad element leaves the field's old list in place.
    std::vector<std::string> items;
    for (const auto& item : v.items) {
      if (item.kind == Value::Null) {
        // A null element becomes an empty string rather than being dropped, which keeps the
        // positions of those after it.
        items.emplace_back();
        continue;
      }
      if (item.kind != Value::String) return typeError(record, f, item);
      items.push_back(item.text);
    }
    *list = std::move(items);
  }
  return {};
}

// The fields are passed by value but hold pointers, so the assignments reach the record itself.
// Members of unknown name are skipped, and fields without a member keep their value. On an error
// the members before it have already been assigned.
base::Error decodeRecord(std::string_view record, std::vector<Field> fields,
                         const base::json::Value& v) {
  if (v.kind == base::json::Value::Null) return {};
  if (v.kind != base::json::Value::Object) {
    return base::Error(
        fmt::format("json: cannot unmarshal {} into value of type {}", v.kindName(), record));
  }
  for (const auto& [name, value] : v.members) {
    if (Field* f = findField(fields, name)) {
      if (auto e = assign(record, *f, value)) return e;
    }
  }
  return {};
}

// Replaces each secret in place, so it must run just once per record; a second run would take
// clear text for the stored form. A field marked secret must be a string, or std::get throws.
base::Error unprotectSecrets(std::vector<Field> fields) {
  for (auto& f : fields) {
    if (!f.secret) continue;
    auto* s = std::get<std::string*>(f.value);
    auto clear = secret::unprotect(*s);
    if (!clear) return clear.error();
    *s = std::move(*clear);
  }
  return {};
}

void indent(std::string& out, int level) { out.append(static_cast<size_t>(level) * 4, ' '); }

// The caller has already indented the opening brace; `level` is the depth of the closing one. At
// level 1 the fields stand 8 spaces in and list items 12. On an error `out` keeps a partial
// record, so callers encode into a text they can throw away.
base::Error encodeRecord(std::string& out, std::vector<Field> fields, int level) {
  if (fields.empty()) {
    out += "{}";
    return {};
  }
  out += "{\n";
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    indent(out, level + 1);
    base::json::appendString(out, f.name);
    out += ": ";
    if (auto* s = std::get_if<std::string*>(&f.value)) {
      if (f.secret) {
        // Only the written text is protected; the field in memory stays clear for the running job.
        auto stored = secret::protect(**s);
        if (!stored) return stored.error();
        base::json::appendString(out, *stored);
      } else {
        base::json::appendString(out, **s);
      }
    } else if (auto* b = std::get_if<bool*>(&f.value)) {
      out += **b ? "true" : "false";
    } else if (auto* n = std::get_if<std::int64_t*>(&f.value)) {
      out += std::to_string(**n);
    } else {
      const StringList& list = *std::get<StringList*>(f.value);
      // An unset list and an empty one are written differently, and assign() restores the same
      // difference on loading.
      if (!list) {
        out += "null";
      } else if (list->empty()) {
        out += "[]";
      } else {
        out += "[\n";
        for (size_t k = 0; k < list->size(); ++k) {
          indent(out, level + 2);
          base::json::appendString(out, (*list)[k]);
          out += k + 1 < list->size() ? ",\n" : "\n";
        }
        indent(out, level + 1);
        out += ']';
      }
    }
    out += i + 1 < fields.size() ? ",\n" : "\n";
  }
  indent(out, level);
  out += '}';
  return {};
}

// Job files are small; the bound keeps a huge or endless file from taking
// the process's memory.
constexpr size_t kMaxJobFile = 16 << 20;

// The text of a job file: a regular file (a link to one is fine) of at most
// kMaxJobFile bytes. A pipe or device is refused without being read, so it
// can neither block the program nor feed it without end.
base::Result<std::string> readJobFile(const std::string& path) {
  auto fd = base::openRegular(path, base::Links::Follow);
  if (!fd) return base::fail(fd.error());
  std::string text;
  char buf[64 * 1024];
  while (true) {
    ssize_t n = ::read(fd->get(), buf, sizeof buf);
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(base::pathError("read", path, errno));
    if (n == 0) return text;
    // Tested before appending, so `text` never grows past the bound; a file of exactly 16 MiB
    // still loads.
    if (text.size() + static_cast<size_t>(n) > kMaxJobFile) {
      return base::fail(fmt::format("read {}: job file larger than 16 MiB", path));
    }
    text.append(buf, static_cast<size_t>(n));
  }
}

// Reads the task array (or null) into `job`, each task of the kind its
// position in TaskTypes names, checked by its kind once decoded.
base::Error readTasks(base::json::Cursor& cur, Job& job) {
  // A job saved without tasks has "Tasks": null.
  if (cur.peek() == 'n') {
    auto null = cur.value();
    return null ? base::Error() : null.error();
  }
  if (auto e = cur.expect('[', "looking for beginning of value")) return e;
  if (cur.peek() == ']') return cur.expect(']', "");
  const auto& types = job.options.TaskTypes;
  for (size_t i = 0;; ++i) {
    auto element = cur.value();
    if (!element) return element.error();
    // Entries of TaskTypes beyond the last task are tolerated, a task without an entry is not:
    // with two entries the third task (i = 2) fails with "(2)" in the message.
    if (!types || i >= types->size()) {
      return base::Error(
          fmt::format("more tasks than entries in TaskTypes ({})", types ? types->size() : 0));
    }
    const std::string& keyword = (*types)[i];
    auto task = newTask(keyword);
    if (!task) return base::Error("unable to load " + keyword);
    if (auto e = decodeRecord(keyword, task->fields(), *element)) return e;
    // Secrets are still in their stored form here, since LoadFile unprotects them after the whole
    // file is read; validate() must not judge their clear text.
    if (auto e = task->validate()) return e;
    job.addTask(std::move(task));
    if (cur.peek() == ']') return cur.expect(']', "");
    if (auto e = cur.expect(',', "after array element")) return e;
  }
}

}  // namespace

// The names are the keys in the job file and their order is the order written. The pointers lead
// into this object, so the result must not outlive it. The `true` marks a secret, which is
// protected on saving and unprotected on loading.
std::vector<Field> Options::fields() {
  return {{"Verbose", &Verbose},
          {"StopOnError", &StopOnError},
          {"EmailOnError", &EmailOnError},
          {"Server", &Server},
          {"Addr", &Addr},
          {"Password", &Password, true},
          {"To", &To},
          {"Subject", &Subject},
          {"Body", &Body},
          {"TaskTypes", &TaskTypes}};
}

// With tasksNull cleared, a list that is emptied again is saved as [] and not as null.
void Job::addTask(std::unique_ptr<Task> task) {
  tasks.push_back(std::move(task));
  tasksNull = false;
}

// Rebuilds TaskTypes from the tasks first, because readTasks() finds each task's kind by its
// position there; the job's own options change with it. `out` is appended to only after everything
// has been encoded.
base::Error Job::Save(std::string& out) {
  if (options.TaskTypes) options.TaskTypes->clear();
  for (const auto& task : tasks) {
    // Created only for a first task, so a job without tasks keeps its null or empty TaskTypes as
    // it was.
    if (!options.TaskTypes) options.TaskTypes.emplace();
    options.TaskTypes->push_back(task->TaskName());
  }
  std::string text = "{\n    \"Options\": ";
  // The options must come before the tasks, as the loader needs TaskTypes to decode them.
  if (auto e = encodeRecord(text, options.fields(), 1)) return e;
  text += ",\n    \"Tasks\": ";
  if (tasksNull && tasks.empty()) {
    text += "null";
  } else if (tasks.empty()) {
    text += "[]";
  } else {
    text += "[\n";
    for (size_t i = 0; i < tasks.size(); ++i) {
      indent(text, 2);
      if (auto e = encodeRecord(text, taskFields(*tasks[i]), 2)) return e;
      text += i + 1 < tasks.size() ? ",\n" : "\n";
    }
    text += "    ]";
  }
  text += "\n}\n";
  out += text;
  return {};
}

base::Error Job::SaveFile(const std::string& path) {
  std::string text;
  // Encoded before any file is opened, so a secret that cannot be protected leaves the disk
  // untouched.
  if (auto e = Save(text)) return e;
  // The new file replaces the old one only once it is complete, so a crash
  // mid-save never leaves a truncated job file; it keeps the old file's mode.
  base::AtomicFile f;
  if (auto e = f.open(path, 0666)) return e;
  struct stat st {};
  // The mask drops the file type bits: 0100640 becomes 0640. For a new path stat fails and the
  // mode from open() stands.
  if (::stat(path.c_str(), &st) == 0) ::fchmod(f.fd(), st.st_mode & 07777);
  if (auto e = f.write(text)) return e;
  return f.commit();
}

// Reads by position, not by key: the first member is decoded as options, the second as tasks. Any
// failure drops the half-built job. The result has no prefix or monitor yet; the Runtime sets them
// when it caches the job.
base::Result<std::unique_ptr<Job>> LoadFile(const std::string& path) {
  auto text = readJobFile(path);
  if (!text) return base::fail(text.error());

  auto job = std::make_unique<Job>();
  base::json::Cursor cur(*text);
  if (auto e = cur.expect('{', "looking for beginning of value")) return base::fail(e);
  // The first member is the options whatever its name.
  if (auto name = cur.memberName(); !name) return base::fail(name.error());
  auto options = cur.value();
  if (!options) return base::fail(options.error());
  if (auto e = decodeRecord("Options", job->options.fields(), *options)) return base::fail(e);

  if (auto e = cur.expect(',', "after object key:value pair")) return base::fail(e);
  // This name is read to move the cursor on and is not compared with "Tasks".
  if (auto name = cur.memberName(); !name) return base::fail(name.error());
  if (auto e = readTasks(cur, *job)) return base::fail(e);
  // The whole file is the job: a file cut short or with more after it is
  // refused rather than run in part.
  if (auto e = cur.expect('}', "after object key:value pair")) return base::fail(e);
  if (auto e = cur.expectEnd()) return base::fail(e);

  // Left until the text has proved complete, so a malformed file fails before any secret is
  // unprotected.
  if (auto e = unprotectSecrets(job->options.fields())) return base::fail(e);
  for (auto& task : job->tasks) {
    if (auto e = unprotectSecrets(task->fields())) return base::fail(e);
  }
  return job;
}

}  // namespace serv
