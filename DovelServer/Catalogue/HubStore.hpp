#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DovelKit/Crypto/DataEncoding.hpp"
#include "DovelKit/JSON/JSONValue.hpp"
#include "DovelKit/Models/Action.hpp"
#include "DovelKit/Models/ControlMessage.hpp"
#include "DovelKit/Models/DataEnvelope.hpp"
#include "DovelKit/Models/MCPToolDTOs.hpp"
#include "DovelKit/Models/WidgetIcon.hpp"
#include "DovelKit/Models/WidgetManifest.hpp"
#include "DovelKit/Models/WidgetVersion.hpp"
#include "DovelKit/Protocol/HubLimits.hpp"
#include "DovelServer/Catalogue/CatalogueState.hpp"
#include "DovelServer/Catalogue/HubStoreFiles.hpp"
#include "DovelServer/Catalogue/PushedData.hpp"
#include "DovelServer/Catalogue/StoreChange.hpp"
#include "DovelServer/Catalogue/StoreJournal.hpp"

namespace dovel {

// A widget with actions that the user has not yet allowed.
struct PendingConsent {
  std::string widgetId;
  std::string name;
  std::vector<ActionDefinition> actions;
};

// The widget that holds a name already, as people read names (nameAsRead).
struct TakenName {
  std::string id;
  std::string name;  // as that widget has it
};

// Why publishIfNameFree published nothing.
using PublishRefusal = std::variant<StoreFailure, TakenName>;

// What a new widget may carry besides its name and HTML; call sites name the
// fields they set: store.publish(name, html, {.refreshMs = 500}).
struct PublishOptions {
  std::optional<std::int64_t> refreshMs;  // defaultRefreshMs when absent
  std::optional<WidgetIcon> icon;
  std::optional<std::string> builtInSlug;  // a built-in's template; its source defaults to builtin
  std::optional<std::int64_t> builtInVersion;
  std::optional<WidgetSource> source;
};

// What a widget stored under a given id may carry besides its HTML.
struct PublishWithIDOptions {
  std::optional<std::string> name;        // the id when absent
  std::optional<std::int64_t> refreshMs;  // defaultRefreshMs when absent
  std::optional<WidgetIcon> icon;
};

// What a new version may change besides the HTML; an absent field keeps
// the widget's value.
struct UpdateOptions {
  std::optional<WidgetIcon> icon;
  std::optional<std::string> note;             // recorded with the version
  std::optional<std::int64_t> builtInVersion;  // marks the HTML as that built-in template
  std::optional<std::int64_t> refreshMs;
};

// An action as a run needs it: its definition, if registered, and whether
// its widget's actions were consented to at the time of the lookup.
struct ActionForRun {
  std::optional<ActionDefinition> definition;
  bool consented = false;
};

// Where the store takes the time, new widget ids and its journal's syncs
// from; tests replace them.
struct HubStoreEnvironment {
  std::function<double()> now;               // seconds since 1970; default: the system clock
  std::function<std::string()> newWidgetId;  // default: randomUUID()
  StoreJournal::Sync syncJournal;            // default: fdatasync
};

// The hub's widget catalogue: manifests, current HTML, PNG icons, the last 20
// versions of each widget, actions and consent, pushed data, and which widget
// each device shows. Kept in widgets.json and data.json in the persistence
// folder; without a folder the store lives in memory only. A catalogue
// change is appended to widgets.journal, as what it changed alone; the
// journal is folded into widgets.json (rewritten whole by atomic rename) on
// a thread of its own once it has grown as large as that file, and when the
// store closes. Loading reads widgets.json and replays the journal over it. data.json is written by a thread of
// its own, so that pushes arriving together share one write; an operation
// that changes data returns, or calls back, once it is on disk. A file that
// does not decode is moved aside as "<name>.corrupt-<unix time>" (and
// logged) and the store starts without it; data.json is read whatever
// widgets.json holds, since data may be pushed for an id no widget holds.
// An entry that does not decode (a widget, an action, a data envelope) is
// left out alone, and the file's whole text is copied aside under that name.
//
// A change reports done only once it is on disk; screens hear of it while
// it goes there. One that cannot be saved reports notSaved (diskFull for
// want of room), is logged and leaves memory as the file has it; screens
// that heard of it are told what stays, and no other hook is called. Data
// already announced to screens is taken back in memory only.
// Reads report a missing widget as an absent result or an empty list.
//
// Thread-safe: each public operation holds mutex_ to its end. The change
// hooks are called with mutex_ held, so that their events reach the queue in
// the order of the changes: such a hook must only enqueue its event and must
// never call back into the store. The delete hook is called after mutex_ is
// released, so that the slow work it may do holds up no reader.
class HubStore {
 public:
  using ChangeHook = std::function<void(const ControlMessage&, const std::optional<std::string>& deviceId)>;
  using DataChangeHook = std::function<void(const std::string& widgetId, const DataEnvelope&)>;
  using DeleteHook = std::function<void(const std::string& widgetId)>;

  // The most widgets publishIfRoom (and the administration publish) allows.
  static constexpr std::size_t maxWidgets = 9;
  static constexpr std::size_t maxVersions = HubLimits::keptVersions;
  static constexpr std::int64_t defaultRefreshMs = 1500;

  // Loads widgets.json and data.json from `persistenceDirectory` (which must
  // exist already); with no folder the store starts empty and never touches
  // a file.
  explicit HubStore(std::optional<std::filesystem::path> persistenceDirectory, HubStoreEnvironment environment = {});
  HubStore(const HubStore&) = delete;
  HubStore& operator=(const HubStore&) = delete;
  // Folds the journal into widgets.json.
  ~HubStore();
  // Folds the journal into widgets.json now, as destruction does, for a
  // program that ends without destroying the store.
  void foldJournal();

  // Each replaces the previous hook. onChange's device id is absent for a
  // message meant for every device.
  void setOnChange(ChangeHook hook);
  void setOnDataChange(DataChangeHook hook);
  void setOnDelete(DeleteHook hook);

  // --- Publishing and versions

  // Adds a widget under a new id with version 1 and returns the id. The
  // first widget of a hub with no active widget becomes active (onChange).
  Expected<std::string, StoreFailure> publish(std::string_view name, std::string_view html,
                                              PublishOptions options = {});
  // publish, or noRoom (and no change) when maxWidgets widgets exist.
  Expected<std::string, StoreFailure> publishIfRoom(std::string_view name, std::string_view html,
                                                    PublishOptions options = {});
  // publishIfRoom for a name that no widget holds as people read it
  // ("Notes" beside "NOTES", "Café" in either Unicode form, "Notes " or one
  // with a zero-width space): such a name is refused with its holder, and
  // nothing changes. The rule of every outside publisher; names loaded from
  // the files are never compared.
  Expected<std::string, PublishRefusal> publishIfNameFree(std::string_view name, std::string_view html,
                                                          PublishOptions options = {});
  // Stores the widget under the given id as version 1, replacing its
  // manifest, HTML and history (actions, consent and data stay). Never
  // activates and calls no hook.
  StoreChange publishWithID(std::string_view id, std::string_view html, PublishWithIDOptions options = {});
  // Records the HTML as the next version and makes it current; a shown
  // widget gets a reload notice. Actions and consent stay. notFound for an
  // unknown widget.
  StoreChange update(std::string_view id, std::string_view html, UpdateOptions options = {});
  // update, answering the number of the version it made.
  Expected<std::int64_t, StoreFailure> updateToNewVersion(std::string_view id, std::string_view html,
                                                          UpdateOptions options = {});
  // The widget's history, newest first; empty for an unknown widget.
  std::vector<WidgetVersion> versions(std::string_view id);
  // Makes a recorded version current again without adding one. notFound
  // when the widget or the version does not exist.
  StoreChange revert(std::string_view id, std::int64_t toVersion);
  // Replaces the icon of the widget and of its current version; no notice.
  StoreChange setIcon(std::string_view id, const WidgetIcon& icon);

  // --- Active widgets, order and data

  // Shows the widget on every device, including those with their own choice.
  StoreChange setActive(std::string_view id);
  // Shows the widget on one device only.
  StoreChange setActive(std::string_view id, std::string_view forDevice);
  // The widget a newly connected device is to show, recording the global
  // one for it when it has no valid choice of its own (a choice that cannot
  // be saved is not recorded; the device still shows the global one). Calls
  // no hook.
  std::optional<std::string> ensureActive(std::string_view forDevice);
  StoreChange forgetDevice(std::string_view deviceId);
  ActiveWidget active(const std::optional<std::string>& forDevice = {});
  ListWidgetsResult list(const std::optional<std::string>& forDevice = {});
  std::size_t count();
  // Whether the catalogue holds a widget with this id.
  bool contains(std::string_view widgetId);
  // Puts the listed catalogue widgets first, the others after them in their
  // previous order; unknown ids are dropped.
  StoreChange setOrder(const std::vector<std::string>& ids);
  // Removes the widget and everything of it; devices that showed it move to
  // the remaining widget whose name sorts first. The data goes first: a
  // failure after it leaves the widget without its data. Once the removal is
  // saved, onDelete runs after the store's lock is released, before this
  // returns.
  StoreChange delete_(std::string_view id);
  // Stores and announces data for any id, catalogue widget or not; returns
  // once the data is on disk. Data or a time holding a number that is not
  // finite is refused (notFinite) before anything changes.
  StoreChange setData(std::string_view widgetId, JSONValue data, double now);
  // As above, but returns once the data is announced; `saved` is called once
  // the data is on disk or has failed, on the store's writer thread (or
  // before this returns).
  void setData(std::string_view widgetId, JSONValue data, double now, std::function<void(StoreChange)> saved);
  // As above for a catalogue widget only: notFound, and nothing stored, for
  // an id the catalogue does not hold (looked up under the lock that delete_
  // takes, so data never outlives its widget).
  void setWidgetData(std::string_view widgetId, JSONValue data, double now, std::function<void(StoreChange)> saved);
  std::optional<DataEnvelope> data(std::string_view widgetId);
  std::optional<std::string> html(std::string_view widgetId);
  // The current document itself, shared and never changed (a change stores
  // a new one); null for an unknown widget.
  std::shared_ptr<const std::string> sharedHTML(std::string_view widgetId);
  std::optional<Bytes> iconPNG(std::string_view widgetId);

  // --- Actions, consent and built-ins (no hooks)

  // Adds or replaces one action. Consent survives only when the table ends
  // up with nothing new or changed.
  StoreChange registerAction(std::string_view widgetId, const ActionDefinition& definition);
  // Replaces the whole table (with two definitions of one id, the later
  // wins); same consent rule.
  StoreChange setActions(std::string_view widgetId, const std::vector<ActionDefinition>& definitions);
  std::optional<ActionDefinition> action(std::string_view widgetId, std::string_view actionId);
  // The definition and the consent in one step, so that a table replaced
  // (which withdraws consent) in between can never run unconsented.
  ActionForRun actionForRun(std::string_view widgetId, std::string_view actionId);
  std::vector<ActionDefinition> declaredActions(std::string_view widgetId);
  // Consents to the widget's actions when they are exactly `shown` (in any
  // order), the set the person was asked about: `changed`, and no change,
  // when its table differs from `shown`; notFound for a widget without actions.
  StoreChange approveConsent(std::string_view widgetId, const std::vector<ActionDefinition>& shown);
  StoreChange revokeConsent(std::string_view widgetId);
  bool isConsented(std::string_view widgetId);
  // Widgets with actions awaiting consent, in catalogue order.
  std::vector<PendingConsent> pendingConsent();
  // Marks the first widget (in catalogue order) named exactly `name` and not
  // yet a built-in as the built-in `slug`, unless some widget has that slug.
  StoreChange adoptBuiltIn(std::string_view name, std::string_view slug, std::int64_t version);

 private:
  void load();  // requires mutex_
  // Logs each widget whose name reads as an earlier one's (nameAsRead) or
  // as another widget's id, as files written before the name rules may
  // hold: every tool that names widgets by name then needs their ids.
  void logNamesReadAlike();  // requires mutex_
  void storeData(std::string_view widgetId, JSONValue data, double now, std::function<void(StoreChange)> saved,
                 bool catalogueOnly);
  // Replays the journal over the state widgets.json gave.
  void replayJournal();  // requires mutex_
  // Loads data.json, or else the data of an older widgets.json.
  void loadData(std::optional<DataFile> older);  // requires mutex_
  // Writes the change made since `before` to the journal, into `entry`
  // when there is a journal; the failure (logged) when it could not.
  StoreChange writeChange(const CatalogueState& before,
                          std::optional<StoreJournal::Written>& entry);  // requires mutex_
  // Puts a written change on disk; the failure (logged) when it could not.
  StoreChange syncChange(std::optional<StoreJournal::Written> entry);  // requires mutex_
  // Writes the state to widgets.json, then drops the journal's entries up
  // to `journalEnd`, which it holds.
  bool fold(const CatalogueState& state, std::uintmax_t journalEnd);
  void startFold();  // requires mutex_
  // Saves the change made since `before`, telling the screens the queued
  // control messages while the disk takes it; when it is not saved, puts
  // `before` back and tells them what stays.
  StoreChange commit(CatalogueState before);  // requires mutex_
  // Moves an unreadable file aside and logs `why` it was not read.
  void moveAside(const std::filesystem::path& file, std::string_view why);                          // requires mutex_
  void keepCopyAside(const std::filesystem::path& file, std::string_view contents);                 // requires mutex_
  void recordVersion(const std::string& id, std::optional<std::string> note);                       // requires mutex_
  std::optional<WidgetIcon> handleIcon(const std::string& id, const WidgetIcon& icon);              // requires mutex_
  std::string publishLocked(std::string_view name, std::string_view html, PublishOptions options);  // requires mutex_
  bool setActiveLocked(const std::string& id);                                                      // requires mutex_
  // How the widget's stored `name` reads (nameAsRead), read once per name.
  const std::string& storedNameAsRead(const std::string& id, const std::string& name);  // requires mutex_
  bool isShown(const std::string& id) const;                                            // requires mutex_
  void announceReload(const std::string& id);                                           // requires mutex_
  void replaceActions(const std::string& id, ActionTable table);                        // requires mutex_
  void setCurrentVersionActions(const std::string& id);                                 // requires mutex_
  // Queues the message until the change is saved.
  void notifyChange(ControlMessage message, std::optional<std::string> deviceId);  // requires mutex_
  // delete_ under the lock; once saved, `deleted` is the hook to call after it.
  StoreChange removeWidget(const std::string& id, DeleteHook& deleted);

  const std::optional<std::filesystem::path> fileURL_;
  const std::optional<std::filesystem::path> dataURL_;
  const HubStoreEnvironment environment_;
  // A journal of at least this size starts a fold; widgets.json's size, so
  // that folds cost as much as the changes they fold.
  static constexpr std::uintmax_t minimumFoldSize = 1 << 20;

  std::mutex mutex_;
  // State below is protected by mutex_.
  CatalogueState state_;
  // How each widget's name reads, with the name it was read from: a publish
  // compares its name with every stored one, which is read only when it changes.
  struct NameAsRead {
    std::string name;
    std::string read;
  };
  std::map<std::string, NameAsRead, std::less<>> nameAsReadByID_;
  std::vector<ScreenMessage> unsentChanges_;
  ChangeHook onChange_;
  DataChangeHook onDataChange_;
  DeleteHook onDelete_;
  std::optional<StoreJournal> journal_;
  std::uintmax_t foldAtJournalSize_ = minimumFoldSize;
  // A file that loading had to migrate or read in part is written whole
  // with the next change.
  bool wholeFileDue_ = false;
  std::future<void> folding_;
  // Set by a finished fold, taken under mutex_.
  std::atomic<std::uintmax_t> foldedFileSize_ = 0;

  // Thread-safe on its own; its writer thread never takes mutex_.
  PushedData data_;
};

}  // namespace dovel
