#include "feedback/form_actions.h"

#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "archive/io/ascii.h"
#include "delivery/page_template.h"
#include "feedback/texts/form_keywords.h"
#include "model/url_utils.h"

namespace quillora {

namespace {

inline constexpr const char* kNoSmtpServer = "没有在编译选项指定邮件服务器";

// Ends an action whose failure has been shown already: like an error, it
// leaves the stack as it is, also for a "C" keyword, so that the visitor's
// data is not lost with a mail that did not go.
struct ActionFailed {};

// Removes the temporary data file however the send ends.
class TempDataFile {
public:
    explicit TempDataFile(std::string path) : path_(std::move(path)) {}
    ~TempDataFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    TempDataFile(const TempDataFile&) = delete;
    TempDataFile& operator=(const TempDataFile&) = delete;
    const std::string& path() const { return path_; }
    // Left for the private temporary folder's removal at the program's end.
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

std::string CutUtf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace

SaveDialogSpec MakeSaveDialogSpec(bool encrypt, const std::string& title) {
    if (encrypt) return {title, "*.qle", ".qle", "Quillora 加密数据", "*.qle"};
    return {title, "*.qld", ".qld", "Quillora 数据", "*.qld"};
}

std::string OneHeaderLine(std::string text) {
    for (auto& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return text;
}

std::string StackFullMessage(std::size_t limit) {
    const std::size_t mib = std::max<std::size_t>(1, limit >> 20);
    return "表单数据太多: 暂存的数据不能超过 " + std::to_string(mib) +
           " MB, 这次提交的数据没有暂存。请先发送或保存已暂存的数据。";
}

std::string SystemMailSubject(const std::string& caption) {
    return CutUtf8(OneHeaderLine("响应自" + caption), 255);
}

TFormActions::TFormActions(FormActionHost& host, FormActionSettings settings)
    : host_(host), settings_(std::move(settings)) {}

void TFormActions::HandlePost(const std::string& url, const std::string& body) {
    const auto position = IsFormActionUrl(url);
    if (!position) return;
    // The window keeps running while an action waits for a page, a dialog
    // or a mail: a second post then would change the data and the
    // response page of the one under way. It is ignored.
    if (running_) return;
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(running_);
    // Template and response pages lie in the folder of the action address.
    actionBase_ = ArchiveUrlToPath(url.substr(0, *position - 1));
    DoFormAction(UrlToPath(url), body);
    NavigateToResponse();
}

void TFormActions::DoFormAction(const std::string& actionPath, const std::string& posted) {
    responsePage_.clear();
    try {
        const auto split = SplitActionUrl(actionPath);
        responsePage_ = split.response;
        auto fields = ParseFormData(posted);
        const auto match = MatchFormKeyword(split.actionText);
        if (!match) return;
        RunAction(*match, split.actionText, fields);
        if (match->keyword->clearsStack) stack_.reset();
    } catch (const ActionFailed&) {
        responsePage_.clear();
    } catch (const ETemplateError&) {
        // The page that could not be filled says why; a response page
        // would hide it at once.
        responsePage_.clear();
        formDataList_.reset();
    } catch (const std::exception& e) {
        responsePage_.clear();
        formDataList_.reset();
        host_.ShowError(e.what());
    }
}

void TFormActions::RunAction(const MatchedAction& match, const std::string& actionText,
                             std::vector<std::string>& fields) {
    const auto& keyword = *match.keyword;
    switch (keyword.kind) {
    case FormActionKind::Print:
        if (!StackFormData(actionText, fields, false)) return;
        WithFormDataList([&] { host_.PrintTemplate(TemplateAddress(actionText)); });
        return;
    case FormActionKind::Generate:
        if (!StackFormData(actionText, fields, false)) return;
        WithFormDataList([&] { host_.GenerateTemplate(TemplateAddress(actionText)); });
        return;
    case FormActionKind::SaveFile: {
        if (!StackFormData(actionText, fields, false)) return;
        const auto settings = DataSettings();
        const auto name = host_.AskSaveFileName(MakeSaveDialogSpec(settings.encrypt, DecodeFormText(match.parameter)));
        if (!name) {
            responsePage_.clear();
            return;
        }
        SaveDataFile(*name, CollectFormData(), settings);
        return;
    }
    case FormActionKind::SystemMail: {
        if (!StackFormData(actionText, fields, false)) return;
        const auto settings = DataSettings();
        const auto lines = CollectFormData();
        TempDataFile file(WriteTempDataFile(host_.TempFolder(), lines, settings));
        SystemMailRequest request;
        request.showComposeWindow = keyword.showComposeWindow;
        request.subject = SystemMailSubject(host_.WindowCaption());
        request.recipient = OneHeaderLine(match.parameter);
        // An enciphered file is no text for a body: it always goes attached.
        if (settings_.options && settings_.options->InlineEmail && !settings.encrypt) {
            request.body = DataFileText(lines);
        } else {
            request.body = "数据附加";
            request.attachments = {file.path()};
        }
        const int code = host_.SendSystemMail(request);
        // A mail program's compose window may read its attachment only
        // after the program that opened it has returned (it hands the
        // message to a running mail client), so an attached file stays
        // until the program ends; it lies in the private temporary folder.
        if (code == 0 && request.showComposeWindow && !request.attachments.empty()) file.keep();
        if (code != 0) {
            responsePage_.clear();
            host_.ShowMessage(FormatMessageText(settings_.messages.entries[1], std::to_string(code)));
        }
        return;
    }
    case FormActionKind::Smtp: {
        if (!StackFormData(actionText, fields, false)) return;
        if (settings_.smtpServer.empty()) {
            responsePage_.clear();
            host_.ShowMessage(kNoSmtpServer);
            throw ActionFailed{};
        }
        const auto settings = DataSettings();
        TempDataFile file(WriteTempDataFile(host_.TempFolder(), CollectFormData(), settings));
        SmtpSendRequest request;
        request.attachmentMode = !(settings_.options && settings_.options->InlineEmail) || settings.encrypt;
        request.recipient = OneHeaderLine(match.parameter);
        request.dataFilePath = file.path();
        request.windowCaption = OneHeaderLine(host_.WindowCaption());
        request.server = OneHeaderLine(settings_.smtpServer);
        request.from = OneHeaderLine(settings_.options ? settings_.options->EmailFrom : std::string());
        const auto result = host_.SendSmtp(request);
        if (!result.ok) {
            // Not sent (refused, failed or aborted): no response page, and
            // the data stays on the stack for another try.
            responsePage_.clear();
            if (!result.error.empty()) host_.ShowError(result.error);
            throw ActionFailed{};
        }
        return;
    }
    case FormActionKind::Stack:
        StackFormData(actionText, fields, false);
        return;
    case FormActionKind::StackMessage:
        StackFormData(actionText, fields, true);
        return;
    }
}

bool TFormActions::StackFormData(const std::string& actionText, std::vector<std::string>& fields, bool showMessage) {
    std::string message;
    if (showMessage) {
        message = responsePage_.empty() ? std::string("Ok") : PercentDecode(responsePage_);
        responsePage_.clear();
    }
    for (const auto& line : fields) {
        auto [name, value] = SplitNameValue(line);
        if (!EqualsIgnoreAsciiCase(name, "VALIDCREDITCARD")) continue;
        if (!value.empty() && !CheckCardNumber(value)) {
            responsePage_.clear();
            host_.ShowMessage(FormatMessageText(settings_.messages.entries[2], value));
            return false;
        }
        break;
    }
    DropEmptyFields(fields);
    if (!stack_) stack_.emplace(settings_.stackLimit);
    const auto question = actionText.find('?');
    const auto key = question == std::string::npos ? std::string() : actionText.substr(question + 1);
    // An error, not a refusal like a card number's: the stack stays as it
    // was, also for a "C" keyword, so what the visitor stacked is not lost.
    if (!stack_->Put(key, std::move(fields))) throw std::runtime_error(StackFullMessage(stack_->limit()));
    fields.clear();
    if (!settings_.options && settings_.authoringOptions) settings_.options = settings_.authoringOptions();
    if (showMessage) host_.ShowMessage(message);
    return true;
}

std::vector<std::string> TFormActions::CollectFormData() const {
    std::vector<std::string> lines;
    if (stack_) lines = stack_->AllLines();
    lines.push_back("PresentationFileName=" + settings_.programFileName);
    return lines;
}

DataFileSettings TFormActions::DataSettings() const {
    DataFileSettings settings;
    if (settings_.options) {
        settings.encrypt = settings_.options->EncryptFeedback;
        settings.key = settings_.options->EncryptionKey;
    }
    return settings;
}

std::string TFormActions::TemplateAddress(const std::string& actionText) const {
    const auto question = actionText.find('?');
    return actionBase_ + (question == std::string::npos ? std::string() : actionText.substr(question + 1));
}

void TFormActions::WithFormDataList(const std::function<void()>& body) {
    formDataList_ = CollectFormData();
    try {
        body();
    } catch (...) {
        formDataList_.reset();
        throw;
    }
    formDataList_.reset();
}

void TFormActions::NavigateToResponse() {
    if (responsePage_.empty()) return;
    std::string target = actionBase_ + responsePage_;
    responsePage_.clear();
    std::string frame;
    const auto open = target.find('(');
    if (open != std::string::npos) {
        frame = target.substr(open + 1);
        if (!frame.empty()) frame.pop_back();  // the closing parenthesis
        target.resize(open);
    }
    host_.Navigate(target, frame);
}

}  // namespace quillora
