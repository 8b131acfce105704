// The form actions: a form posted to an action address ("PRINT?t.htm",
// "STACK?step1+next.htm", ...) has its fields decoded, checked and stacked,
// then the keyword's action runs and the response page opens. Everything the
// actions need from the window (printing, the main browser, dialogs, the
// two mail senders) goes through FormActionHost, so the rules here run and
// are tested without a window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/stored_options.h"
#include "feedback/files/data_file.h"
#include "feedback/form_data.h"
#include "feedback/mail_requests.h"
#include "feedback/submission_stack.h"
#include "feedback/texts/message_texts.h"

namespace quillora {

// The save dialog of "FILE?" and "FILEC?".
struct SaveDialogSpec {
    std::string title;             // empty: the toolkit's own title
    std::string initialName;       // "*.qld" / "*.qle"
    std::string defaultExtension;  // ".qld" / ".qle"
    std::string filterName;        // "Quillora 数据" / "Quillora 加密数据"
    std::string filterPattern;     // "*.qld" / "*.qle"
};
SaveDialogSpec MakeSaveDialogSpec(bool encrypt, const std::string& title);

struct SmtpResult {
    bool ok = false;
    std::string error;  // what failed, shown to the visitor; empty when the visitor aborted
};

class FormActionHost {
public:
    virtual ~FormActionHost() = default;
    // Loads the page (a path) into the hidden print browser and prints it;
    // returns when the print has been handed over.
    virtual void PrintTemplate(const std::string& path) = 0;
    // Loads the page into the main browser; returns when it has loaded.
    // Both throw ETemplateError when the page could not be filled (the
    // main browser then shows why, and so does the status bar).
    virtual void GenerateTemplate(const std::string& path) = 0;
    // The chosen file name, or nothing when the visitor cancels.
    virtual std::optional<std::string> AskSaveFileName(const SaveDialogSpec& spec) = 0;
    virtual SmtpResult SendSmtp(const SmtpSendRequest& request) = 0;
    // The mail program's result (0 success, 1 user abort, 2 failure, ...);
    // throws when no mail program is available.
    virtual int SendSystemMail(const SystemMailRequest& request) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    virtual void ShowError(const std::string& text) = 0;
    // Opens a page (a path) in the main browser, in the named frame when
    // `frame` is not empty; returns when it has loaded.
    virtual void Navigate(const std::string& path, const std::string& frame) = 0;
    virtual std::string WindowCaption() = 0;
    // Where temporary data files go (the private temporary folder).
    virtual std::string TempFolder() = 0;
};

struct FormActionSettings {
    std::string programFileName;  // the running program's file name, no folder
    std::string smtpServer;       // carried by the presentation; empty in authoring mode
    MessageTexts messages;
    // The presentation's options (viewer mode).
    std::optional<TCompilerOptions> options;
    // Authoring mode: the options dialog's stored values, asked for once, at
    // the first stacking.
    std::function<TCompilerOptions()> authoringOptions;
    // What the form stack may hold, in bytes.
    std::size_t stackLimit = kMaxStackBytes;
};

class TFormActions {
public:
    TFormActions(FormActionHost& host, FormActionSettings settings);

    // A form posted to `url` (the full, still encoded URI): sets ActionBase,
    // runs the action, then opens the response page. Ignored while another
    // post is being handled.
    void HandlePost(const std::string& url, const std::string& body);

    void SetActionBase(std::string base) { actionBase_ = std::move(base); }
    // Runs one action; errors are shown through the host, never thrown.
    void DoFormAction(const std::string& actionPath, const std::string& posted);
    void NavigateToResponse();

    // The data that templates are filled with while a print or generate
    // action runs; nullptr otherwise.
    const std::vector<std::string>* FormDataList() const { return formDataList_ ? &*formDataList_ : nullptr; }
    // Every stacked line, then "PresentationFileName=" and the program's name.
    std::vector<std::string> CollectFormData() const;

    const SubmissionStack* stack() const { return stack_ ? &*stack_ : nullptr; }
    const std::string& responsePage() const { return responsePage_; }
    const std::string& actionBase() const { return actionBase_; }
    const std::optional<TCompilerOptions>& options() const { return settings_.options; }
    void setMessages(MessageTexts messages) { settings_.messages = std::move(messages); }

private:
    bool StackFormData(const std::string& actionText, std::vector<std::string>& fields, bool showMessage);
    void RunAction(const MatchedAction& match, const std::string& actionText, std::vector<std::string>& fields);
    DataFileSettings DataSettings() const;
    std::string TemplateAddress(const std::string& actionText) const;
    // Keeps the list for the template step while `body` runs.
    void WithFormDataList(const std::function<void()>& body);

    FormActionHost& host_;
    FormActionSettings settings_;
    std::optional<SubmissionStack> stack_;
    std::optional<std::vector<std::string>> formDataList_;
    std::string responsePage_;
    std::string actionBase_;
    bool running_ = false;
};

// The subject of a system mail: "响应自" and the window's caption, cut to
// 255 bytes (never inside a UTF-8 sequence), line breaks made spaces.
std::string SystemMailSubject(const std::string& caption);
// Line breaks (CR, LF) of a text that goes into a mail header or a program
// argument, made spaces.
std::string OneHeaderLine(std::string text);
// Why a post was not stacked: the stack would pass its limit of `limit` bytes.
std::string StackFullMessage(std::size_t limit);

}  // namespace quillora
