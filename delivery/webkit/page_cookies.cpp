#include "delivery/webkit/page_cookies.h"

#include <glib.h>

#include "model/url_utils.h"

namespace quillora {

namespace {

// Runs in the page's own world, first in every frame. It keeps what a browser
// keeps for a cookie set from a script (RFC 6265bis "non-HTTP API"): name,
// value, path and expiry; a cookie is known by its name and path; "Max-Age"
// wins over "Expires", and either in the past deletes; the getter lists the
// cookies whose path matches, longest path first, then oldest first. The text
// comes from the page: a pair over 4096 bytes, control characters, "HttpOnly"
// (not for scripts) and a domain (these addresses have no host to match) cost
// the cookie, an attribute over 1024 bytes is ignored, and the jar holds at
// most 180 cookies. The built-ins it needs are taken before the page can
// replace them.
constexpr char kScript[] = R"JS(
'use strict';
if (location.protocol !== PROTOCOL) return;
var store;
try { store = window.localStorage; } catch (e) { return; }
if (!store) return;
var KEY = 'quillora.cookies:' + JAR;
var MAX_COOKIES = 180, MAX_PAIR = 4096, MAX_ATTRIBUTE = 1024, MAX_AGE_MS = 400 * 86400 * 1000;
var apply = Reflect.apply, parse = JSON.parse, stringify = JSON.stringify, now = Date.now, parseDate = Date.parse;
var isArray = Array.isArray, min = Math.min;
var getItem = Storage.prototype.getItem, setItem = Storage.prototype.setItem, clear = Storage.prototype.clear;

function trim(s) { return s.replace(/^[ \t]+|[ \t]+$/g, ''); }
function utf8Length(s) {
  var n = 0;
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    if (c < 0x80) n += 1; else if (c < 0x800) n += 2; else if (c >= 0xd800 && c < 0xdc00) { n += 4; i++; } else n += 3;
  }
  return n;
}
// A session cookie lives as long as the run that set it.
function live(c) { return c.e > 0 || c.s === RUN; }
function read() {
  var list = null;
  try { var text = apply(getItem, store, [KEY]); if (text) list = parse(text); } catch (e) {}
  if (!isArray(list)) return [];
  var t = now(), kept = [];
  for (var i = 0; i < list.length; i++) {
    var c = list[i];
    if (!c || typeof c.n !== 'string' || typeof c.v !== 'string' || typeof c.p !== 'string' ||
        typeof c.e !== 'number' || (c.e !== 0 && c.e <= t)) continue;
    kept.push(c);
  }
  return kept;
}
function write(list) {
  // Over the cap, session cookies of earlier runs go first, then the oldest.
  for (var i = 0; list.length > MAX_COOKIES && i < list.length;) { if (live(list[i])) i++; else list.splice(i, 1); }
  if (list.length > MAX_COOKIES) list.splice(0, list.length - MAX_COOKIES);
  // A full local storage costs the cookie, as a full jar does in a browser.
  try { apply(setItem, store, [KEY, stringify(list)]); } catch (e) {}
}
function defaultPath() {
  var p = location.pathname, i = p.lastIndexOf('/');
  return p.charAt(0) !== '/' || i <= 0 ? '/' : p.slice(0, i);
}
function pathMatches(cookiePath, path) {
  if (cookiePath === path) return true;
  if (path.indexOf(cookiePath) !== 0) return false;
  return cookiePath.charAt(cookiePath.length - 1) === '/' || path.charAt(cookiePath.length) === '/';
}
function setCookie(text) {
  text = String(text);
  if (/[\x00-\x08\x0a-\x1f\x7f]/.test(text)) return;
  var parts = text.split(';'), pair = parts[0], eq = pair.indexOf('=');
  var name = trim(eq < 0 ? '' : pair.slice(0, eq)), value = trim(eq < 0 ? pair : pair.slice(eq + 1));
  if (!name && !value) return;
  if (utf8Length(name) + utf8Length(value) > MAX_PAIR) return;
  var maxAge = null, expires = null, path = null, secure = false, domain = false;
  for (var i = 1; i < parts.length; i++) {
    var a = parts[i], k = a.indexOf('=');
    var key = trim(k < 0 ? a : a.slice(0, k)).toLowerCase(), val = k < 0 ? '' : trim(a.slice(k + 1));
    if (utf8Length(val) > MAX_ATTRIBUTE) continue;
    if (key === 'max-age') { if (/^-?[0-9]+$/.test(val)) maxAge = Number(val); }
    else if (key === 'expires') { var d = parseDate(val); if (d === d) expires = d; }
    else if (key === 'path') path = val.charAt(0) === '/' ? val : null;
    // The pages are the program's own, trusted as a browser trusts localhost.
    else if (key === 'secure') secure = true;
    else if (key === 'domain') { if (val.replace(/^\./, '')) domain = true; }
    else if (key === 'httponly') return;
  }
  if (domain) return;
  var lower = name.toLowerCase();
  if (lower.indexOf('__secure-') === 0 && !secure) return;
  if (lower.indexOf('__host-') === 0 && (!secure || path !== '/')) return;
  var t = now(), expiry = 0;
  if (maxAge !== null) expiry = maxAge <= 0 ? -1 : t + min(maxAge * 1000, MAX_AGE_MS);
  else if (expires !== null) expiry = expires <= t ? -1 : min(expires, t + MAX_AGE_MS);
  if (path === null) path = defaultPath();
  var list = read(), cookie = {n: name, v: value, p: path, e: expiry, s: expiry ? '' : RUN};
  for (var j = 0; j < list.length; j++) {
    if (list[j].n !== name || list[j].p !== path) continue;
    // A cookie set again keeps its place among the older ones.
    if (expiry < 0) list.splice(j, 1); else list[j] = cookie;
    write(list);
    return;
  }
  if (expiry < 0) return;
  list.push(cookie);
  write(list);
}
function cookies() {
  var path = location.pathname, list = read(), hits = [], out = [];
  for (var i = 0; i < list.length; i++) if (live(list[i]) && pathMatches(list[i].p, path)) hits.push(list[i]);
  hits.sort(function (a, b) { return b.p.length - a.p.length; });
  for (var j = 0; j < hits.length; j++) out.push(hits[j].n ? hits[j].n + '=' + hits[j].v : hits[j].v);
  return out.join('; ');
}
Object.defineProperty(Document.prototype, 'cookie', {
  configurable: true, enumerable: true, get: function () { return cookies(); }, set: function (v) { setCookie(v); }
});
// The jar is no part of the page's local storage: clearing that keeps it,
// and its changes are not announced to the page's frames.
Storage.prototype.clear = function () {
  var kept = this === store ? apply(getItem, store, [KEY]) : null;
  apply(clear, this, []);
  if (kept !== null) try { apply(setItem, store, [KEY, kept]); } catch (e) {}
};
window.addEventListener('storage', function (e) { if (e.key === KEY) e.stopImmediatePropagation(); }, true);
)JS";

// Only characters that need no quoting in a script's string literal.
std::string JarName(const std::string& jar) {
    std::string name;
    for (const char c : jar) {
        if (g_ascii_isalnum(c) || c == '{' || c == '}' || c == '-') name += c;
    }
    return name;
}

}  // namespace

std::string CookieJarScript(const std::string& jar, const std::string& run) {
    return "(function(JAR,RUN,PROTOCOL){" + std::string(kScript) + "})('" + JarName(jar) + "','" + JarName(run) +
           "','" + std::string(kSchemePrefix) + "');";
}

const std::string& CookieRunToken() {
    static const std::string token = [] {
        gchar* uuid = g_uuid_string_random();
        std::string text = uuid;
        g_free(uuid);
        return text;
    }();
    return token;
}

std::string CookieJarOfPage(const std::string& homePagePath) {
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(homePagePath.data()),
                                                homePagePath.size());
    std::string name = std::string("page-") + digest;
    g_free(digest);
    return name;
}

}  // namespace quillora
