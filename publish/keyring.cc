#include "publish/keyring.h"

#include <libsecret/secret.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

namespace sylvadex {
namespace {

constexpr char kSecretServiceName[] = "org.freedesktop.secrets";
constexpr char kSecretServicePath[] = "/org/freedesktop/secrets";
constexpr char kSecretServiceInterface[] = "org.freedesktop.Secret.Service";

// Errors this file makes itself, told apart from the service's own.
GQuark KeyringErrorQuark() { return g_quark_from_static_string("sylvadex-keyring-error"); }
enum KeyringError { kPromptRefused = 1 };

// The attributes that key a login: "server" and "user". libsecret adds the
// schema's name ("xdg:schema") when it stores an item and matches it when it
// searches, so other programs' items with the same attributes are not ours.
const SecretSchema* LoginSchema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = kKeyringSchemaName;
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
    made.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// A SecretService whose prompts are all refused. libsecret shows a prompt
// (through the service's prompter, a window on the desktop) whenever the
// service asks for one, for instance to unlock a collection; an unattended run
// has nobody to answer it, so the request fails at once instead.
GVariant* RefusePromptSync(SecretService*, SecretPrompt*, GCancellable*, const GVariantType*,
                           GError** error) {
  g_set_error_literal(error, KeyringErrorQuark(), kPromptRefused, "prompt refused");
  return nullptr;
}

void RefusePromptAsync(SecretService* self, SecretPrompt*, const GVariantType*, GCancellable*,
                       GAsyncReadyCallback callback, gpointer user_data) {
  g_task_report_new_error(self, callback, user_data, nullptr, KeyringErrorQuark(), kPromptRefused,
                          "prompt refused");
}

GVariant* RefusePromptFinish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

GObjectClass* unprompted_service_parent_class = nullptr;

// libsecret's own constructor names the service's bus name, object and
// interface, and points every SecretService at GLib's shared session bus
// connection. This one talks over the connection it is given
// ("g-connection"), so the bus type is cleared again while the object is
// still being constructed. A libsecret whose constructor names nothing gets
// the names here.
GObject* UnpromptedServiceConstructor(GType type, guint count, GObjectConstructParam* params) {
  GObject* object = unprompted_service_parent_class->constructor(type, count, params);
  g_object_set(object, "g-bus-type", G_BUS_TYPE_NONE, nullptr);
  if (g_dbus_proxy_get_object_path(G_DBUS_PROXY(object)) == nullptr) {
    g_object_set(object, "g-name", kSecretServiceName, "g-object-path", kSecretServicePath,
                 "g-interface-name", kSecretServiceInterface, nullptr);
  }
  return object;
}

void UnpromptedServiceClassInit(gpointer klass, gpointer) {
  unprompted_service_parent_class = static_cast<GObjectClass*>(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->constructor = UnpromptedServiceConstructor;
  auto* service_class = static_cast<SecretServiceClass*>(klass);
  service_class->prompt_sync = RefusePromptSync;
  service_class->prompt_async = RefusePromptAsync;
  service_class->prompt_finish = RefusePromptFinish;
}

GType UnpromptedServiceType() {
  static const GType type = g_type_register_static_simple(
      SECRET_TYPE_SERVICE, "SylvadexUnpromptedService", sizeof(SecretServiceClass),
      UnpromptedServiceClassInit, sizeof(SecretService), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// A cancellable that a watcher thread cancels once the time is up, so that
// every call made with it ends by then, whatever the service or the bus do.
class Deadline {
 public:
  Deadline()
      : cancellable_(g_cancellable_new()), watcher_([this] {
          {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_changed_.wait_for(lock, std::chrono::seconds(kKeyringTimeoutSeconds),
                                       [this] { return done_; })) {
              return;
            }
            expired_ = true;
          }
          g_cancellable_cancel(cancellable_);
        }) {}

  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    watcher_.join();
    g_object_unref(cancellable_);
  }

  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_; }

  bool expired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  bool expired_ = false;
  std::thread watcher_;  // last: it uses the members above
};

// What went wrong, in words fit to follow "the keyring: ".
std::string Reason(GError* error, Deadline& deadline) {
  if (deadline.expired()) {
    return "it did not answer within " + std::to_string(kKeyringTimeoutSeconds) + " seconds";
  }
  if (error == nullptr) return "it failed without saying why";
  if (error->domain == KeyringErrorQuark() && error->code == kPromptRefused) {
    return "it asked to show a prompt, and none is ever shown here";
  }
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
    return "no Secret Service is running on the session bus";
  }
  if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED)) {
    return "it is locked, and unlocking it would need a prompt";
  }
  // A remote error's message starts with the D-Bus error's name; the rest is
  // the part meant for people.
  g_dbus_error_strip_remote_error(error);
  std::string message = error->message;
  while (!message.empty() && (message.back() == '.' || message.back() == ' ')) message.pop_back();
  return message;
}

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the socket
// "bus" in XDG_RUNTIME_DIR where a per-user bus listens. Empty, with *why
// set, when there is none. An "autolaunch:" address is refused: it starts a
// new bus (and on X11 a helper), which an unattended job must not do.
std::string SessionBusAddress(std::string* why) {
  const char* variable = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (variable != nullptr && *variable != '\0') {
    if (std::string_view(variable).find("autolaunch:") != std::string_view::npos) {
      *why = "the session bus address asks for a new bus to be started, which is never done here";
      return "";
    }
    return variable;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string address = std::string("unix:path=") + escaped;
      g_free(escaped);
      return address;
    }
  }
  *why = "there is no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
  return "";
}

// One conversation with the Secret Service over a connection of its own to
// the session bus, closed again at the end. Nothing is kept between calls:
// GLib's shared session bus connection would end the whole program when the
// bus goes away, and a keyring started or stopped since the last call is seen
// as it is now. Everything runs in a main context of its own, so no signal or
// callback is left queued on the program's main context.
class Conversation {
 public:
  Conversation() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }

  ~Conversation() {
    if (service_ != nullptr) g_object_unref(service_);
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Connects and makes the service's proxy; false with *why set otherwise.
  bool Open(Deadline& deadline, std::string* why) {
    const std::string address = SessionBusAddress(why);
    if (address.empty()) return false;
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, deadline.cancellable(), &error);
    if (connection_ == nullptr) {
      *why = deadline.expired() ? Reason(error, deadline)
                                : "cannot connect to the session bus: " + Reason(error, deadline);
      g_clear_error(&error);
      return false;
    }
    gpointer made =
        g_initable_new(UnpromptedServiceType(), deadline.cancellable(), &error, "g-connection",
                       connection_, "flags", SECRET_SERVICE_NONE, nullptr);
    if (made == nullptr) {
      *why = Reason(error, deadline);
      g_clear_error(&error);
      return false;
    }
    service_ = SECRET_SERVICE(made);
    // A proxy for a name nobody owns is made all the same; calls on it fail.
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(service_));
    if (owner == nullptr) {
      *why = "no Secret Service is running on the session bus";
      return false;
    }
    g_free(owner);
    return true;
  }

  SecretService* service() const { return service_; }

 private:
  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
  SecretService* service_ = nullptr;
};

// The attributes of a login, pointing into the strings given.
class LoginAttributes {
 public:
  LoginAttributes(const std::string& server, const std::string& user)
      : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_, const_cast<char*>("server"), const_cast<char*>(server.c_str()));
    g_hash_table_insert(table_, const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  }
  ~LoginAttributes() { g_hash_table_unref(table_); }
  LoginAttributes(const LoginAttributes&) = delete;
  LoginAttributes& operator=(const LoginAttributes&) = delete;

  GHashTable* table() const { return table_; }

 private:
  GHashTable* table_;
};

// D-Bus carries only UTF-8 strings; libsecret aborts the call on anything else.
bool UsableLogin(const std::string& server, const std::string& user, std::string* why) {
  if (g_utf8_validate(server.data(), static_cast<gssize>(server.size()), nullptr) &&
      g_utf8_validate(user.data(), static_cast<gssize>(user.size()), nullptr) &&
      server.find('\0') == std::string::npos && user.find('\0') == std::string::npos) {
    return true;
  }
  *why = "it keeps only UTF-8 text, and the server or user name is not";
  return false;
}

// The login's items in every collection, locked or not; with load_secrets,
// the secrets of the unlocked ones come along. Null with *why set on failure.
bool FindItems(Conversation& talk, Deadline& deadline, const std::string& server,
               const std::string& user, bool load_secrets, GList** items, std::string* why) {
  LoginAttributes attributes(server, user);
  int flags = SECRET_SEARCH_ALL;
  if (load_secrets) flags |= SECRET_SEARCH_LOAD_SECRETS;
  GError* error = nullptr;
  *items = secret_service_search_sync(talk.service(), LoginSchema(), attributes.table(),
                                      static_cast<SecretSearchFlags>(flags), deadline.cancellable(),
                                      &error);
  if (error != nullptr) {
    *why = Reason(error, deadline);
    g_clear_error(&error);
    g_list_free_full(*items, g_object_unref);
    *items = nullptr;
    return false;
  }
  return true;
}

std::string LoginName(const std::string& server, const std::string& user) {
  return user.empty() ? "'" + server + "'" : "'" + user + "' on '" + server + "'";
}

}  // namespace

KeyringLookup LookupPassword(const std::string& server, const std::string& user,
                             std::string* password, std::string* why) {
  std::string reason;
  KeyringLookup result = KeyringLookup::kUnavailable;
  if (UsableLogin(server, user, &reason)) {
    Deadline deadline;
    Conversation talk;
    GList* items = nullptr;
    if (talk.Open(deadline, &reason) &&
        FindItems(talk, deadline, server, user, /*load_secrets=*/true, &items, &reason)) {
      bool locked = false;
      result = KeyringLookup::kNotFound;
      for (GList* node = items; node != nullptr; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        if (secret_item_get_locked(item)) {
          locked = true;
          continue;
        }
        SecretValue* value = secret_item_get_secret(item);
        if (value == nullptr) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        if (password != nullptr) password->assign(bytes, length);
        secret_value_unref(value);
        result = KeyringLookup::kFound;
        break;
      }
      if (result == KeyringLookup::kNotFound && locked) {
        result = KeyringLookup::kUnavailable;
        reason = "it is locked, and unlocking it would need a prompt";
      }
      g_list_free_full(items, g_object_unref);
    }
  }
  if (result == KeyringLookup::kUnavailable && why != nullptr) *why = reason;
  return result;
}

Status StorePassword(const std::string& server, const std::string& user,
                     const std::string& password) {
  const auto failure = [&](const std::string& why) {
    return Status::Failure("Cannot store the password for " + LoginName(server, user) +
                           " in the keyring: " + why + ".");
  };
  std::string why;
  if (!UsableLogin(server, user, &why)) return failure(why);
  Deadline deadline;
  Conversation talk;
  if (!talk.Open(deadline, &why)) return failure(why);

  GError* error = nullptr;
  SecretCollection* collection =
      secret_collection_for_alias_sync(talk.service(), SECRET_COLLECTION_DEFAULT,
                                       SECRET_COLLECTION_NONE, deadline.cancellable(), &error);
  if (collection == nullptr) {
    why = error != nullptr ? Reason(error, deadline) : "it has no default collection to store into";
    g_clear_error(&error);
    return failure(why);
  }
  // A locked collection would take the item only after a prompt.
  if (secret_collection_get_locked(collection)) {
    g_object_unref(collection);
    return failure("it is locked, and unlocking it would need a prompt");
  }
  LoginAttributes attributes(server, user);
  const std::string label = "Sylvadex: " + (user.empty() ? server : user + " on " + server);
  SecretValue* value =
      secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
  SecretItem* item =
      secret_item_create_sync(collection, LoginSchema(), attributes.table(), label.c_str(), value,
                              SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), &error);
  secret_value_unref(value);
  g_object_unref(collection);
  if (item == nullptr) {
    why = Reason(error, deadline);
    g_clear_error(&error);
    return failure(why);
  }
  g_object_unref(item);
  return Status::Ok();
}

Status ForgetPassword(const std::string& server, const std::string& user) {
  const auto failure = [&](const std::string& why) {
    return Status::Failure("Cannot remove the password for " + LoginName(server, user) +
                           " from the keyring: " + why + ".");
  };
  std::string why;
  // A login the keyring cannot hold is not there to remove.
  if (!UsableLogin(server, user, &why)) return Status::Ok();
  Deadline deadline;
  Conversation talk;
  GList* items = nullptr;
  if (!talk.Open(deadline, &why) ||
      !FindItems(talk, deadline, server, user, /*load_secrets=*/false, &items, &why)) {
    return failure(why);
  }
  Status status = Status::Ok();
  for (GList* node = items; node != nullptr && status.ok(); node = node->next) {
    SecretItem* item = SECRET_ITEM(node->data);
    // Deleting from a locked collection would need it unlocked first.
    if (secret_item_get_locked(item)) {
      status = failure("it is locked, and unlocking it would need a prompt");
      break;
    }
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, deadline.cancellable(), &error)) {
      status = failure(Reason(error, deadline));
      g_clear_error(&error);
    }
  }
  g_list_free_full(items, g_object_unref);
  return status;
}

std::string KeyringShownName() { return "the keyring"; }

std::string KeptWhere(const std::string& server, const std::string& user) {
  return std::string("the default keyring collection (schema ") + kKeyringSchemaName +
         ", server=\"" + server + "\", user=\"" + user + "\")";
}

void KeepSecretsOutOfCoreDumps() {
  // Either alone may not do: a core handler such as systemd-coredump may
  // still take the core of a process that is not dumpable, but honours the
  // limit; the limit alone would leave the process open to ptrace.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  rlimit core{};
  if (::getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &core);
  }
}

}  // namespace sylvadex
