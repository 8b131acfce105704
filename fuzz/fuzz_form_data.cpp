// libFuzzer target for posted form data and page templates: a body from a
// crafted post and a page with any markers must be taken or refused with a
// clear error (EFormDataError, ETemplateError), never crash, hang or grow
// without bound. Input: one byte choosing the action, then the posted body
// and the template page, separated by the first "\xFF\xFF".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/page_template.h"
#include "feedback/form_actions.h"

namespace {

using namespace quillora;

// The window's side, without a window: loading a template page runs the
// template step over the fuzzed page with the data the action collected.
struct FuzzHost : FormActionHost {
    std::string page;
    const TFormActions* actions = nullptr;

    void Fill() {
        if (!actions || !actions->FormDataList()) return;
        try {
            (void)FillTemplate(page, *actions->FormDataList());
        } catch (const ETemplateError&) {
        }
    }
    void PrintTemplate(const std::string&) override { Fill(); }
    void GenerateTemplate(const std::string&) override { Fill(); }
    std::optional<std::string> AskSaveFileName(const SaveDialogSpec&) override { return std::nullopt; }
    SmtpResult SendSmtp(const SmtpSendRequest&) override { return {false, "no"}; }
    int SendSystemMail(const SystemMailRequest&) override { return 2; }
    void ShowMessage(const std::string&) override {}
    void ShowError(const std::string&) override {}
    void Navigate(const std::string&, const std::string&) override {}
    std::string WindowCaption() override { return "fuzz"; }
    std::string TempFolder() override { return "/nonexistent"; }
};

// The actions that need no file system (the mail actions write a file).
const char* const kActions[] = {"PRINT?t.htm+r.htm(main)", "PRINTC?t.htm", "GENERATE?t.htm", "GENERATEC?t.htm+r.htm",
                                "FILE?title", "STACK?a+r.htm", "STACK?b", "STACKF?c+Thank%20you"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto split = all.find("\xFF\xFF");
    const std::string body(all.substr(0, split));
    FuzzHost host;
    host.page = split == std::string_view::npos ? std::string() : std::string(all.substr(split + 2));

    // Decoding and parsing alone.
    try {
        auto lines = ParseFormData(body);
        DropEmptyFields(lines);
        try {
            (void)FillTemplate(host.page, lines);
        } catch (const ETemplateError&) {
        }
    } catch (const EFormDataError&) {
    }
    (void)CheckCardNumber(body);

    // The whole action: stacked twice, so that a second post meets the first.
    TFormActions actions(host, {"fuzz.run", "", MessageTexts{}, TCompilerOptions{}, {}});
    host.actions = &actions;
    const std::string action = kActions[data[0] % std::size(kActions)];
    actions.HandlePost("qv32pp:/site/STACK?first", body);
    actions.HandlePost("qv32pp:/site/" + action, body);
    return 0;
}
