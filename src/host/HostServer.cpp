/*
 * Turns a request frame into an answer frame. The kind read from the frame picks a case, which
 * takes its texts off the reader, calls into a library or changes the table of kept ones, and
 * packs the result. The table is the only state that outlives a request, so a Load affects later
 * requests until a Release with the same path. Failures travel as exceptions up to the entry
 * point, which packs them as answers too.
 */
#include "host/HostServer.h"

#include <map>
#include <string>
#include <utility>

#include "access/HostFraming.h"
#include "access/HostProtocol.h"
#include "access/LibraryInvoker.h"
#include "platform/BenchError.h"
#include "platform/DynamicLibrary.h"
#include "platform/Utf.h"

namespace host {
namespace {

using component::host::Answer;
using component::host::PayloadReader;
using component::host::PayloadWriter;
using component::host::Request;

// Libraries the bench asked to keep loaded, by path as given.
std::map<Text, platform::DynamicLibrary>& Kept() {
    static std::map<Text, platform::DynamicLibrary> kept;
    return kept;
}

// Load and Release send this with an empty text, having nothing to return but their success.
Bytes Reply(const Text& text) {
    return PayloadWriter(static_cast<uint8_t>(Answer::Reply)).Add(text).bytes();
}

Bytes Carry(PayloadReader& in) {
    switch (static_cast<Request>(in.kind())) {
        case Request::Industry: {
            // Separate declarators are initialised left to right, so path is read first; as
            // arguments of one call the two reads would have no fixed order.
            const Text path = in.Text16(), request = in.Text16();
            // Comes before the call, so that if it throws, no library code has run.
            in.End();
            return Reply(component::CallIndustryLibrary(path, request));
        }
        case Request::TryIndustry: {
            const Text path = in.Text16(), request = in.Text16();
            in.End();
            const component::TryCallResult result =
                component::TryCallIndustryLibrary(path, request);
            // The leading flag tells a missing reply from an empty one, as both put an empty text
            // in the next field.
            return PayloadWriter(static_cast<uint8_t>(Answer::Notice))
                .Add(result.reply.has_value())
                .Add(result.reply.value_or(Text()))
                .Add(result.notice)
                .Add(result.detail)
                .bytes();
        }
        case Request::Internal: {
            const Text path = in.Text16(), request = in.Text16();
            in.End();
            return Reply(component::CallInternalLibrary(path, request));
        }
        case Request::Named: {
            const Text path = in.Text16(), name = in.Text16(), data = in.Text16(),
                       config = in.Text16();
            in.End();
            return Reply(component::CallNamedExport(path, name, data, config));
        }
        case Request::Load: {
            const Text path = in.Text16();
            in.End();
            // Loads are not counted: after two for one path, a single Release drops the entry.
            if (Kept().count(path) == 0) {
                auto library = platform::DynamicLibrary::OpenWithOwnFolder(path);
                if (!library) {
                    throw BenchError(u"未找到指定的DLL文件",
                                     path + u": " + platform::DynamicLibrary::LastError());
                }
                Kept().emplace(path, std::move(*library));
            }
            return Reply(Text());
        }
        case Request::Release: {
            const Text path = in.Text16();
            in.End();
            // Erasing a path that is not in the table does nothing, and the answer is the same.
            Kept().erase(path);
            return Reply(Text());
        }
    }
    throw component::host::FrameError(u"Unknown request " +
                                      platform::FromUtf8Lossy(std::to_string(in.kind())));
}

}  // namespace

Bytes AnswerRequest(BytesView request) {
    try {
        PayloadReader in(request);
        return Carry(in);
    } catch (const BenchError& e) {
        return PayloadWriter(static_cast<uint8_t>(Answer::Error))
            .Add(e.message())
            .Add(e.detail())
            .bytes();
    } catch (const std::exception& e) {
        // An empty detail keeps the two-text layout of the answer above.
        return PayloadWriter(static_cast<uint8_t>(Answer::Error))
            .Add(platform::FromUtf8Lossy(e.what()))
            .Add(Text())
            .bytes();
    }
}

}  // namespace host
