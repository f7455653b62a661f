#include "parser/flatxml.h"

#include <expat.h>
#include <fmt/format.h>
#include <strings.h>

#include <memory>
#include <string_view>

namespace parser {
namespace {

constexpr size_t kChunk = 64 * 1024;

// Builds the tag tree from the decoder's callbacks.
struct Loader {
  XML_Parser xp = nullptr;
  std::vector<FlatXML::Tag>& tags;
  std::vector<size_t> open;        // stack of open tags
  std::vector<size_t> unattached;  // tags not yet given to a parent
  long recent = -1;                // most recently started tag
  std::string text;                // character data run not yet handed out
  bool inText = false;
  std::string failure;  // our own reason to stop the decoder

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

  void stop(std::string why) {
    failure = std::move(why);
    XML_StopParser(xp, XML_FALSE);
  }
};

void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
  static_cast<Loader*>(data)->start(name);
}
void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Loader*>(data)->end(); }
void XMLCALL onText(void* data, const XML_Char* s, int len) {
  auto* l = static_cast<Loader*>(data);
  l->text.append(s, static_cast<size_t>(len));
  l->inText = true;
}
void XMLCALL onOther(void* data) { static_cast<Loader*>(data)->flushText(); }
void XMLCALL onComment(void* data, const XML_Char*) { onOther(data); }
void XMLCALL onPI(void* data, const XML_Char*, const XML_Char*) { onOther(data); }
void XMLCALL onDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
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
  Loader loader{xp.get(), tags_, {}, {}, -1, {}, false, {}};
  XML_SetUserData(xp.get(), &loader);
  XML_SetElementHandler(xp.get(), onStart, onEnd);
  XML_SetCharacterDataHandler(xp.get(), onText);
  XML_SetCommentHandler(xp.get(), onComment);
  XML_SetProcessingInstructionHandler(xp.get(), onPI);
  XML_SetCdataSectionHandler(xp.get(), onOther, onOther);
  XML_SetXmlDeclHandler(xp.get(), onDecl);
  XML_SetEntityDeclHandler(xp.get(), onEntity);

  auto syntaxError = [&](std::string_view message) {
    return base::Error(fmt::format("XML syntax error on line {}: {}",
                                   XML_GetCurrentLineNumber(xp.get()), message));
  };
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    auto got = in_.read(buf.get(), kChunk);
    if (!got) return got.error();
    bool last = *got == 0;
    if (XML_Parse(xp.get(), buf.get(), static_cast<int>(*got), last) != XML_STATUS_OK) {
      if (!loader.failure.empty()) return syntaxError(loader.failure);
      return syntaxError(XML_ErrorString(XML_GetErrorCode(xp.get())));
    }
    if (last) return {};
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
