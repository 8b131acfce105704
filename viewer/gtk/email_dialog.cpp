#define G_LOG_DOMAIN "quillora"
#include "viewer/gtk/email_dialog.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "feedback/smtp_sender.h"

namespace quillora {

namespace {

// The log of all sends of the run; each dialog starts with it.
std::vector<std::string>& RunLog() {
    static std::vector<std::string> lines;
    return lines;
}

// Workers left behind by Abort. Abort cuts the connection, so each ends
// at once, but the window's thread never waits for one: a finished worker
// is joined when the next send starts, the others when the program ends.
struct LeftWorker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
};
struct LeftWorkers {
    std::vector<LeftWorker> workers;
    void JoinFinished() {
        std::erase_if(workers, [](LeftWorker& w) {
            if (!*w.finished) return false;
            w.thread.join();
            return true;
        });
    }
    ~LeftWorkers() {
        for (auto& w : workers) w.thread.join();
    }
};
LeftWorkers& Left() {
    static LeftWorkers left;
    return left;
}

class TfEmail;
TfEmail* g_shownDialog = nullptr;  // main thread only
unsigned g_sendNumber = 0;         // main thread only

class TfEmail : public Gtk::Dialog {
public:
    TfEmail(Gtk::Window& parent, unsigned sendNumber)
        : Gtk::Dialog("正在传送...", parent, true), sendNumber_(sendNumber) {
        set_default_size(440, 280);
        StatusLine.set_text("试图传送数据");
        StatusLine.set_xalign(0);
        Memo1.set_editable(false);
        Memo1.set_cursor_visible(false);
        Memo1.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
        scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
        scroller_.set_shadow_type(Gtk::SHADOW_IN);
        scroller_.add(Memo1);
        top_.set_spacing(8);
        top_.pack_start(Animate1, Gtk::PACK_SHRINK);
        top_.pack_start(StatusLine, Gtk::PACK_EXPAND_WIDGET);
        auto* box = get_content_area();
        box->set_spacing(6);
        box->set_border_width(8);
        box->pack_start(top_, Gtk::PACK_SHRINK);
        box->pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
        Button1 = add_button("放弃(_A)", Gtk::RESPONSE_CANCEL);
        Button1->set_use_underline(true);
        set_default_response(Gtk::RESPONSE_CANCEL);
        for (const auto& line : RunLog()) Append(line);
        show_all_children();
    }

    void Append(const std::string& line) {
        auto buffer = Memo1.get_buffer();
        buffer->insert(buffer->end(), buffer->size() == 0 ? line : "\n" + line);
        Memo1.scroll_to(buffer->create_mark(buffer->end()));
    }

    void Finish(const SmtpSendResult& result) {
        result_ = result;
        finished_ = true;
        Animate1.stop();
        if (result.outcome != SmtpOutcome::Sent) StatusLine.set_text("");
        response(Gtk::RESPONSE_OK);
    }

    unsigned sendNumber() const { return sendNumber_; }
    bool finished() const { return finished_; }
    const SmtpSendResult& result() const { return result_; }

    Gtk::Label StatusLine;
    Gtk::TextView Memo1;
    Gtk::Spinner Animate1;
    Gtk::Button* Button1 = nullptr;

private:
    unsigned sendNumber_;
    bool finished_ = false;
    SmtpSendResult result_;
    Gtk::Box top_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::ScrolledWindow scroller_;
};

// What the worker hands to the window's thread.
struct Posted {
    unsigned sendNumber;
    std::string line;   // a log line, or
    bool done = false;  // the end of the exchange with its result
    SmtpSendResult result;
};

gboolean Deliver(gpointer data) {
    std::unique_ptr<Posted> posted(static_cast<Posted*>(data));
    if (!posted->done) {
        g_debug("smtp: %s", posted->line.c_str());
        RunLog().push_back(posted->line);
        if (g_shownDialog) g_shownDialog->Append(posted->line);
    } else if (g_shownDialog && g_shownDialog->sendNumber() == posted->sendNumber) {
        g_shownDialog->Finish(posted->result);
    }
    return G_SOURCE_REMOVE;
}

void Post(Posted* posted) { g_idle_add_full(G_PRIORITY_DEFAULT, Deliver, posted, nullptr); }

}  // namespace

bool RunSmtpDialog(Gtk::Window& parent, const SmtpSendRequest& request, std::string& error) {
    error.clear();
    // A page script may post again while the dialog is up: one mail at a time.
    if (g_shownDialog) {
        error = "另一封邮件正在传送";
        return false;
    }
    Left().JoinFinished();
    const unsigned number = ++g_sendNumber;
    auto sender = std::make_shared<TSmtpSender>([number](const std::string& line) {
        Post(new Posted{number, line, false, {}});
    });

    TfEmail dialog(parent, number);
    g_shownDialog = &dialog;
    dialog.Animate1.start();
    // The work starts once the dialog is up, as the visitor sees it begin.
    std::thread worker;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    dialog.signal_show().connect([&worker, sender, request, number, finished] {
        worker = std::thread([sender, request, number, finished] {
            SmtpSendResult result = sender->Send(request);
            Post(new Posted{number, {}, true, std::move(result)});
            *finished = true;
        });
    });
    dialog.run();  // ends by Finish, by Abort or by closing the window
    g_shownDialog = nullptr;
    dialog.hide();

    if (!dialog.finished()) {
        sender->Cancel();
        g_debug("smtp: aborted");
        if (worker.joinable()) Left().workers.push_back({std::move(worker), finished});
        return false;
    }
    if (worker.joinable()) worker.join();
    const SmtpSendResult& result = dialog.result();
    if (result.outcome == SmtpOutcome::Sent) return true;
    error = result.error;
    return false;
}

}  // namespace quillora
