#include "parser/flatxml.h"

#include <expat.h>
#include <fmt/format.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

namespace parser {
namespace {

constexpr size_t kChunk = size_t{64} * 1024;

// Builds the tag tree from the decoder's callbacks.
struct Loader {
  XML_Parser xp = nullptr;
  std::vector<FlatXML::Tag>& tags;
  std::vector<size_t> open;        // stack of open tags
  std::vector<size_t> unattached;  // tags not yet given to a parent
  long recent = -1;                // most recently started tag
  std::string text;                // character data run not yet handed out
  bool inText = false;
  base::Error failure;       // our own reason to stop the decoder
  std::uint64_t events = 0;  // callbacks so far: the decoder's progress

  // A run of character data that a tag will take as its value.
  bool keepsText() const { return recent >= 0 && !tags[static_cast<size_t>(recent)].assigned; }

  // A run of character data ends at any other token.
  void flushText() {
    if (!inText) return;
    inText = false;
    if (recent >= 0) {
      FlatXML::Tag& t = tags[static_cast<size_t>(recent)];
      if (!t.assigned) {
        t.value = std::move(text);
        t.assigned = true;
      }
    }
    text.clear();
  }

  void start(const char* name) {
    flushText();
    std::string_view local(name);
    if (size_t colon = local.rfind(':'); colon != std::string_view::npos) {
      local.remove_prefix(colon + 1);
    }
    FlatXML::Tag t;
    t.name.assign(local);
    t.level = static_cast<int>(open.size());
    size_t at = tags.size();
    tags.push_back(std::move(t));
    open.push_back(at);
    unattached.push_back(at);
    recent = static_cast<long>(at);
  }

  void end() {
    flushText();
    size_t popped = open.back();
    open.pop_back();
    // Every unattached tag after `popped` is one of its children (deeper
    // ones were attached to those children when they closed).
    FlatXML::Tag& parent = tags[popped];
    while (unattached.back() != popped) {
      parent.kids.push_back(unattached.back());
      unattached.pop_back();
    }
  }

  // Stops the decoder with "XML syntax error on line <n>: <why>".
  void stop(std::string_view why) {
    failure = base::Error(
        fmt::format("XML syntax error on line {}: {}", XML_GetCurrentLineNumber(xp), why));
    XML_StopParser(xp, XML_FALSE);
  }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  auto* l = static_cast<Loader*>(data);
  ++l->events;
  l->start(name);
}
void XMLCALL onEnd(void* data, const XML_Char*) {
  auto* l = static_cast<Loader*>(data);
  ++l->events;
  l->end();
}
void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* l = static_cast<Loader*>(data);
  ++l->events;
  l->inText = true;
  // Text that no tag takes is not kept at all.
  if (!l->keepsText()) return;
  if (l->text.size() + static_cast<size_t>(len) > FlatXML::kMaxText) {
    return l->stop(fmt::format("element text longer than {} bytes", FlatXML::kMaxText));
  }
  l->text.append(s, static_cast<size_t>(len));
}
void XMLCALL onOther(void* data) {
  auto* l = static_cast<Loader*>(data);
  ++l->events;
  l->flushText();
}
void XMLCALL onComment(void* data, const XML_Char*) { onOther(data); }
void XMLCALL onPI(void* data, const XML_Char*, const XML_Char*) { onOther(data); }
void XMLCALL onDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
  onOther(data);
  if (encoding && strcasecmp(encoding, "UTF-8") != 0) {
    static_cast<Loader*>(data)->stop(fmt::format("encoding \"{}\" is not UTF-8", encoding));
  }
}
// Flat documents have no use for entities; refusing them stops expansion bombs.
void XMLCALL onEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<Loader*>(data)->stop("entity declarations are not allowed");
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

base::Error FlatXML::load() {
  std::unique_ptr<XML_ParserStruct, ParserFree> xp(XML_ParserCreate("UTF-8"));
  if (!xp) throw std::bad_alloc();
  Loader loader{xp.get(), tags_, {}, {}, -1, {}, false, {}, 0};
  XML_SetUserData(xp.get(), &loader);
  XML_SetElementHandler(xp.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(xp.get(), onText);
  XML_SetCommentHandler(xp.get(), onComment);
  XML_SetProcessingInstructionHandler(xp.get(), onPI);
  XML_SetCdataSectionHandler(xp.get(), onOther, onOther);
  XML_SetXmlDeclHandler(xp.get(), onDecl);
  XML_SetEntityDeclHandler(xp.get(), onEntity);

  // The decoder takes up an unfinished token (a comment, a tag with its
  // attributes) from its start again with every piece it is given. While a
  // piece brings no progress the next one doubles, so that a long token
  // costs linear time rather than quadratic, and a token that grows past
  // kMaxToken is refused.
  size_t chunk = kChunk;
  size_t stalled = 0;
  for (;;) {
    void* buf = XML_GetBuffer(xp.get(), static_cast<int>(chunk));
    if (!buf) throw std::bad_alloc();
    auto got = in_.read(static_cast<char*>(buf), chunk);
    if (!got) return got.error();
    bool last = *got == 0;
    std::uint64_t before = loader.events;
    if (XML_ParseBuffer(xp.get(), static_cast<int>(*got), last) != XML_STATUS_OK) {
      if (loader.failure) return loader.failure;
      return base::Error(fmt::format("XML syntax error on line {}: {}",
                                     XML_GetCurrentLineNumber(xp.get()),
                                     XML_ErrorString(XML_GetErrorCode(xp.get()))));
    }
    if (last) return {};
    if (loader.events != before) {
      stalled = 0;
      chunk = kChunk;
      continue;
    }
    stalled += *got;
    if (stalled > kMaxToken) {
      return base::Error(fmt::format(
          "XML syntax error on line {}: a comment, tag or processing instruction longer than {} "
          "bytes",
          XML_GetCurrentLineNumber(xp.get()), kMaxToken));
    }
    // Never beyond the bound: a token is refused as soon as it is past it.
    chunk = std::min(chunk * 2, kMaxToken + 1 - stalled);
  }
}

bool FlatXML::Scan() {
  if (err_) return false;
  if (!loaded_) {
    loaded_ = true;
    if (base::Error e = load()) {
      err_ = e;
      tags_.clear();
      return false;
    }
  }
  if (next_ >= tags_.size()) return false;
  const Tag& t = tags_[next_];
  segm_.Index = static_cast<int>(next_);
  ++index_;
  ++next_;
  segm_.Name = t.name;
  segm_.Elems.clear();
  segm_.Elems.push_back(Element{t.name, t.value, false, 0});
  for (size_t kid : t.kids)
    segm_.Elems.push_back(Element{tags_[kid].name, tags_[kid].value, false, 0});
  return true;
}

}  // namespace parser
