// The WebKit side of the window: the page's scheme, the navigation policy and the view itself.
#include "bridge/web_view/web_view_module.hpp"

#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = "brisquel://app/index.html";

bool is_app_uri(const char* uri) {
  return uri != nullptr && g_str_has_prefix(uri, "brisquel://app/");
}

// Answers one request for the brisquel scheme from the host's assets. A path without an asset ends
// in a not-found error, so the page sees a failed load and not an empty file.
void serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  const auto* host = static_cast<const BqWebViewHost*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  BqWebAsset asset{};
  if (!host->find_asset(host->data, path != nullptr ? path : "/", &asset)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The stream borrows the asset's bytes: with no destroy function it neither copies nor frees
  // them, so they must stay in place until WebKit has read them.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset.data, static_cast<gssize>(asset.size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.size));
  webkit_uri_scheme_response_set_content_type(response, asset.mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", host->content_security_policy);
  // This call takes over the headers, which is why only the response and the stream are released
  // below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// TRUE tells WebKit that the decision was made here; FALSE leaves responses to its default
// handling. The two remaining types, navigation and new window, both carry a navigation decision,
// which the cast below relies on.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Nothing else may replace the page; the program decides whether the link opens elsewhere.
  const auto* host = static_cast<const BqWebViewHost*>(data);
  if (uri != nullptr) host->open_link(host->data, uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning no widget makes WebKit drop the request, so a script's window.open gets no second
// view.
GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  const auto* host = static_cast<const BqWebViewHost*>(data);
  host->web_process_ended(host->data);
}

}  // namespace

// The scheme handler and two of the signals keep the host pointer itself, not a copy, so the
// struct must stay at its address while the view lives. The casts that remove const only fit
// GLib's untyped pointer; the handlers read it as const again.
extern "C" __attribute__((visibility("default"))) GtkWidget* bq_web_view_new(const BqWebViewHost* host) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", host->data_dir, "base-cache-directory", host->cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  // The sandbox can only be switched on before the context starts its first web process, so this
  // comes ahead of the view.
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "brisquel", serve_scheme, const_cast<BqWebViewHost*>(host), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "brisquel");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "brisquel");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The window's script carries the bridge's port and token, so it is injected only into documents
  // under the page's own address.
  const char* allow[] = {"brisquel://app/*", nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(host->user_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  // Both properties can be set only at construction, so the context and the content manager have
  // to be complete by now.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &host->background);
  if (!host->compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* self = const_cast<BqWebViewHost*>(host);
  // Connected before the load below, so that the first navigation passes through decide_policy
  // too; kPage meets its test.
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), self);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_terminated), self);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPage);
  return view;
}
