// The exchange record page: every request of the run's actions and every library call, newest
// first, and one of them in detail, as text or as hex.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "access/ExchangeRecord.h"
#include "access/HttpCharset.h"
#include "pages/DemoPages.h"
#include "platform/BenchError.h"
#include "platform/Utf.h"

namespace pages {
namespace {

// Maps each byte to the character of the same number, so no byte can fail to decode; a multi-byte
// character shows as several. Reading through unsigned char keeps bytes from 0x80 up from being
// sign-extended.
Text Latin1(BytesView bytes) {
    Text out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) out += static_cast<char16_t>(c);
    return out;
}

Text Number(uint64_t value) { return platform::FromUtf8Lossy(std::to_string(value)); }

Text Milliseconds(const std::optional<std::chrono::microseconds>& at) {
    if (!at) return u"-";
    // 1234 microseconds give "1.2 ms". Even the largest 64-bit count needs 16 digits before the
    // point, so the buffer holds any value.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f ms", static_cast<double>(at->count()) / 1000.0);
    return platform::FromUtf8Lossy(buffer);
}

// Sixteen bytes a line: offset, the bytes, and the printable ones.
Text HexDump(BytesView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    Text out;
    // A full line is 79 characters: 8 of offset, a space, 48 for the bytes, 3 up to the bar, 16
    // shown and 3 to close. Empty input gives empty text.
    out.reserve((bytes.size() / 16 + 1) * 80);
    for (size_t at = 0; at < bytes.size(); at += 16) {
        // Eight hex digits from the highest down, so offset 416 reads 000001a0.
        for (int shift = 28; shift >= 0; shift -= 4) out += char16_t(kDigits[(at >> shift) & 0xF]);
        out += u' ';
        char16_t shown[16];
        size_t count = 0;
        for (size_t i = at; i < at + 16; ++i) {
            if (i < bytes.size()) {
                const auto c = static_cast<unsigned char>(bytes[i]);
                out += u' ';
                out += char16_t(kDigits[c >> 4]);
                out += char16_t(kDigits[c & 0xF]);
                shown[count++] = c >= 0x20 && c < 0x7F ? char16_t(c) : u'.';
            } else {
                // Three blanks stand for each byte missing from the last line, so its bar lines up
                // with those above.
                out += u"   ";
            }
        }
        out += u"  |";
        out.append(shown, count);
        out += u"|\r\n";
    }
    return out;
}

// What the memos show of a body: enough to read, little enough that selecting an exchange never
// holds the window; the save buttons write all that was kept.
constexpr size_t kShownBytes = 1u << 20;
constexpr size_t kShownHexBytes = 256u << 10;
constexpr size_t kShownChars = 1u << 20;

// Both overloads return a view into the caller's storage, which has to outlive it; a limit beyond
// the end gives the whole.
BytesView Shown(BytesView bytes, size_t limit) { return bytes.substr(0, limit); }
TextView Shown(TextView text, size_t limit) { return text.substr(0, limit); }

// Tells that the display was cut, while PartNote tells that the record itself was. A body can get
// both: with 2 MiB kept of 5 MiB, text mode shows the first 1 MiB, then this note, then the other.
// Both sizes must be in the given unit.
Text ShownNote(size_t shown, size_t kept, const char16_t* unit) {
    if (shown >= kept) return {};
    return u"\r\n[此处显示前 " + Number(shown) + unit + u"，共 " + Number(kept) + unit +
           u"；保存正文可得全部]";
}

Text PartNote(const component::RecordedBytes& body) {
    if (!body.Partial()) return {};
    return u"\r\n[仅保留前 " + Number(body.bytes.size()) + u" 字节，共 " + Number(body.fullSize) +
           u" 字节]";
}

struct Detail {
    Text info;
    Text request;
    Text reply;
};

// Builds the three texts for one entry; hex selects the form of request and reply, while info
// stays the same. An entry holding neither kind of exchange leaves all three empty.
Detail Describe(const component::ExchangeEntry& entry, bool hex) {
    Detail d;
    if (const auto* http = std::get_if<component::HttpExchange>(&entry.what)) {
        d.info = component::ExchangeLogLine(entry) + u"\r\n连接 " + Milliseconds(http->connected) +
                 u"，首字节 " + Milliseconds(http->firstByte) + u"，结束 " +
                 Milliseconds(http->finished) +
                 (http->charset.empty() ? Text()
                                        : u"，正文按 " + platform::FromUtf8Lossy(http->charset) +
                                              u" 解码");
        // The limit applies to the bodies alone; the heads are shown whole in front of them.
        const size_t limit = hex ? kShownHexBytes : kShownBytes;
        const BytesView request = Shown(http->requestBody.bytes, limit);
        const BytesView reply = Shown(http->responseBody.bytes, limit);
        if (hex) {
            // Head and body are dumped as one run, so the body's offsets continue from the length
            // of the head rather than starting at 0.
            d.request = HexDump(http->requestHead + Bytes(request));
            d.reply = HexDump(http->responseHead + Bytes(reply));
        } else {
            d.request = Latin1(http->requestHead) + Latin1(request);
            // DecodeBody takes a content type, so a recorded charset is wrapped in one; with none
            // recorded it gets no type at all.
            const std::optional<std::string> type =
                http->charset.empty() ? std::nullopt
                                      : std::optional<std::string>("text/plain; charset=" +
                                                                   http->charset);
            d.reply = Latin1(http->responseHead) + component::DecodeBody(reply, type);
        }
        d.request += ShownNote(request.size(), http->requestBody.bytes.size(), u" 字节");
        d.reply += ShownNote(reply.size(), http->responseBody.bytes.size(), u" 字节");
        d.request += PartNote(http->requestBody);
        d.reply += PartNote(http->responseBody);
    } else if (const auto* call = std::get_if<component::LibraryCall>(&entry.what)) {
        d.info = component::ExchangeLogLine(entry);
        // A copy, because the config is appended for display and the entry is const.
        Text request = call->request;
        if (!call->config.empty()) request += u"\r\n---- config ----\r\n" + call->config;
        if (hex) {
            // Cutting by characters first bounds the conversion for the dump. A character outside
            // ASCII takes more than one byte, so the result can still exceed the limit and is cut
            // again by bytes: 262144 characters of three bytes each make 786432 bytes, of which
            // 262144 are dumped.
            const Bytes requestBytes = platform::ToUtf8(Shown(request, kShownHexBytes));
            const Bytes replyBytes = platform::ToUtf8(Shown(call->reply, kShownHexBytes));
            d.request = HexDump(Shown(requestBytes, kShownHexBytes));
            d.reply = HexDump(Shown(replyBytes, kShownHexBytes));
            // The total is counted in UTF-8 bytes, as the dump is, so the whole text has to be
            // converted just for its length.
            d.request += ShownNote(std::min(requestBytes.size(), kShownHexBytes),
                                   platform::ToUtf8(request).size(), u" 字节");
            d.reply += ShownNote(std::min(replyBytes.size(), kShownHexBytes),
                                 platform::ToUtf8(call->reply).size(), u" 字节");
        } else {
            d.request = u"库：" + call->path + u"\r\n方法：" + call->exportName + u"\r\n\r\n" +
                        Text(Shown(request, kShownChars));
            d.reply = Text(Shown(call->reply, kShownChars));
            d.request += ShownNote(std::min(request.size(), kShownChars), request.size(), u" 个字符");
            d.reply += ShownNote(std::min(call->reply.size(), kShownChars), call->reply.size(),
                                 u" 个字符");
        }
        // Compared with the recorded request, not the local copy: the config added there would
        // hide a cut. These counts stay in characters even in hex mode.
        if (call->requestChars > call->request.size()) {
            d.request += u"\r\n[仅保留前 " + Number(call->request.size()) + u" 个字符，共 " +
                         Number(call->requestChars) + u" 个]";
        }
        if (call->replyChars > call->reply.size()) {
            d.reply += u"\r\n[仅保留前 " + Number(call->reply.size()) + u" 个字符，共 " +
                       Number(call->replyChars) + u" 个]";
        }
    }
    return d;
}

}  // namespace

void DemoPages::RefreshRecord() {
    const auto entries = record_->Entries();
    std::vector<uint64_t> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries) ids.push_back(e->id);
    // With the same ids in the same order the list is left alone, which spares the user's
    // selection a needless reset.
    if (ids == shownEntries_) return;
    // The selected row only has meaning against the old ids, so it is turned into an id before
    // shownEntries_ and the list are replaced. An id of 0 stands for no selection.
    const int selected = view().SelectedItem("lstExchanges");
    const uint64_t selectedId =
        selected >= 0 && selected < static_cast<int>(shownEntries_.size()) ? shownEntries_[selected]
                                                                             : 0;
    std::vector<Text> lines;
    lines.reserve(entries.size());
    for (const auto& e : entries) lines.push_back(component::ExchangeLogLine(*e));
    shownEntries_ = std::move(ids);
    view().SetItems("lstExchanges", lines);
    bool stillThere = false;
    for (size_t i = 0; i < shownEntries_.size(); ++i) {
        // Selection follows the id, not the row: when a newer exchange is put on top, the selected
        // one moves from row 0 to row 1.
        if (selectedId != 0 && shownEntries_[i] == selectedId) {
            view().SelectItem("lstExchanges", static_cast<int>(i));
            stillThere = true;
        }
    }
    // The exchange shown has dropped out of the record: its detail goes with it.
    if (selectedId != 0 && !stillThere) {
        setText("lblRecordInfo", u"");
        setText("mmoRecordRequest", u"");
        setText("mmoRecordReply", u"");
    }
}

namespace {
// Returns shared ownership, so the entry stays valid for the caller even if the log drops it
// meanwhile; null when the id is no longer there.
std::shared_ptr<const component::ExchangeEntry> Find(const component::ExchangeLog& log,
                                                     uint64_t id) {
    for (const auto& e : log.Entries()) {
        if (e->id == id) return e;
    }
    return nullptr;
}
}  // namespace

void DemoPages::lstExchangesClick() {
    const int selected = view().SelectedItem("lstExchanges");
    std::shared_ptr<const component::ExchangeEntry> entry;
    if (selected >= 0 && selected < static_cast<int>(shownEntries_.size())) {
        // Looked up by id, since the log may have changed after the list was filled and the row
        // could then name another exchange.
        entry = Find(*record_, shownEntries_[selected]);
    }
    if (!entry) {
        setText("lblRecordInfo", u"");
        setText("mmoRecordRequest", u"");
        setText("mmoRecordReply", u"");
        return;
    }
    const Detail d = Describe(*entry, checked("chkRecordHex"));
    setText("lblRecordInfo", d.info);
    setText("mmoRecordRequest", d.request);
    setText("mmoRecordReply", d.reply);
}

// Describes the selected exchange again, now in the form the box asks for.
void DemoPages::chkRecordHexClick() { lstExchangesClick(); }

void DemoPages::btnRecordCopyClick() {
    const int selected = view().SelectedItem("lstExchanges");
    if (selected < 0 || selected >= static_cast<int>(shownEntries_.size())) return;
    const auto entry = Find(*record_, shownEntries_[selected]);
    if (!entry) return;
    // Copies the text form whatever the hex box says, with the same display limits and notes as
    // the memos.
    const Detail d = Describe(*entry, false);
    view().CopyText(d.info + u"\r\n\r\n==== 请求 ====\r\n" + d.request + u"\r\n\r\n==== 返回 ====\r\n" +
                    d.reply);
}

void DemoPages::SaveRecordBody(bool reply) {
    const int selected = view().SelectedItem("lstExchanges");
    if (selected < 0 || selected >= static_cast<int>(shownEntries_.size())) return;
    const auto entry = Find(*record_, shownEntries_[selected]);
    if (!entry) return;
    // Gets the body alone: no head for an HTTP exchange, no config for a library request. HTTP
    // bytes go out as recorded, library text as UTF-8.
    Bytes body;
    // What the record dropped of a long body: the file gets the start, and the user is told so.
    Text partNote;
    if (const auto* http = std::get_if<component::HttpExchange>(&entry->what)) {
        const component::RecordedBytes& kept = reply ? http->responseBody : http->requestBody;
        body = kept.bytes;
        if (kept.Partial()) {
            partNote = u"只保存了前 " + Number(kept.bytes.size()) + u" 字节，共 " +
                       Number(kept.fullSize) + u" 字节：记录只保留了正文的开头。";
        }
    } else if (const auto* call = std::get_if<component::LibraryCall>(&entry->what)) {
        const Text& kept = reply ? call->reply : call->request;
        const uint64_t full = reply ? call->replyChars : call->requestChars;
        body = platform::ToUtf8(kept);
        // Both counts are in characters, taken before the conversion to UTF-8, so the byte size of
        // body plays no part.
        if (full > kept.size()) {
            partNote = u"只保存了前 " + Number(kept.size()) + u" 个字符，共 " + Number(full) +
                       u" 个：记录只保留了正文的开头。";
        }
    }
    const std::optional<Text> path = view().ChooseSaveFile();
    if (!path) return;
    // Binary mode keeps line ends as they are; text mode on Windows would turn each LF into CR LF.
    std::ofstream out(std::filesystem::path(*path), std::ios::binary);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    // Closing flushes what is still buffered, so the test below also catches a write that fails
    // only then; left to the destructor, that failure would go unnoticed. A failed open is caught
    // by the same test.
    out.close();
    if (!out) throw BenchError(u"无法写入文件", *path);
    if (!partNote.empty()) view().Notice(partNote);
}

void DemoPages::btnRecordSaveRequestClick() { SaveRecordBody(false); }
void DemoPages::btnRecordSaveReplyClick() { SaveRecordBody(true); }

}  // namespace pages
