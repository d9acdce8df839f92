// The chooser is shown without a nested main loop (its answer comes by the "response" signal),
// so the event loop keeps delivering commands and events while a dialog is open.
#include "platform/gtk/gtk_dialogs.h"

#include <gtk/gtk.h>

#include <future>

namespace qv {
namespace {

// Turns a dialog request into a native file chooser and hands the user's choice back to a blocked
// caller. present allocates a Pending, keeps its future and posts a task to the event loop; that
// task shows the chooser, and on_response later fulfils the promise, which wakes the caller. Both
// threads share the Pending, and on_response frees it and drops the dialog's reference. The caller
// must not be on the loop's thread, since its wait would block the very task it waits for.
struct Pending {
  std::promise<DialogAnswer> answer;
};

GtkFileChooserAction action_of(DialogKind kind) {
  switch (kind) {
    case DialogKind::PickFolder:
      return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    case DialogKind::SaveFile:
      return GTK_FILE_CHOOSER_ACTION_SAVE;
    default:
      return GTK_FILE_CHOOSER_ACTION_OPEN;
  }
}

const char* accept_label(DialogKind kind) {
  switch (kind) {
    case DialogKind::PickFolder:
      return "_Select";
    case DialogKind::SaveFile:
      return "_Save";
    default:
      return "_Open";
  }
}

// GTK's patterns match case-sensitively; an extension is offered in both cases.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      // "*.*" would miss names without a dot, so the wildcard goes in bare.
      if (extension == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      // "mp3" gives "*.mp3" and "*.MP3"; "001" has no letters to raise and gives one pattern.
      std::string upper = extension;
      for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
      if (upper != extension) gtk_file_filter_add_pattern(gtk_filter, ("*." + upper).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // the chooser takes the reference
  }
}

void on_response(GtkNativeDialog* dialog, int response, void* data) {
  auto* pending = static_cast<Pending*>(data);
  DialogAnswer answer;
  // Any other response leaves the answer default-constructed, as does an accept without file
  // names; the promise is still fulfilled, so the caller wakes.
  if (response == GTK_RESPONSE_ACCEPT) {
    std::vector<std::filesystem::path> paths;
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = names; item != nullptr; item = item->next) {
      paths.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(names, g_free);
    if (!paths.empty()) answer = std::move(paths);
  }
  pending->answer.set_value(std::move(answer));
  delete pending;
  g_object_unref(dialog);
}

}  // namespace

GtkDialogService::GtkDialogService(EventLoop& loop, std::optional<std::filesystem::path> log_path)
    : DialogService(std::move(log_path)), loop_(loop) {}

DialogAnswer GtkDialogService::present(const DialogRequest& request) {
  auto* pending = new Pending();
  // Taken before the post: once the task is queued, the loop thread may answer and delete pending
  // at any time.
  std::future<DialogAnswer> answer = pending->answer.get_future();
  // std::function needs a copyable closure and a promise is move-only, so the task carries a raw
  // pointer.
  loop_.post([pending, request] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(request.title.c_str(), nullptr,
                                                               action_of(request.kind), accept_label(request.kind),
                                                               "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.kind == DialogKind::OpenFiles);
    if (request.kind == DialogKind::SaveFile) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.start_folder) gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
    if (request.proposed_name) gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
    add_filters(chooser, request.filters);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return answer.get();
}

}  // namespace qv
