#pragma once

#include <string>

namespace sylvadex::testing {

// The document of the HTML file at the absolute path `file` as headless
// Chromium has it once loaded (its DOM serialized), or empty when there is
// no Chromium.
std::string RenderedDocument(const std::string& file);

// The same for a browser window of `width` x `height` CSS pixels, as a phone
// shows the page: headless Chromium makes no window narrower than 500
// pixels, so the page is laid out in a frame of that size instead, its
// media queries answering to the frame's width. What comes back is the
// framed page's document, serialized once it is loaded; empty when there is
// no Chromium.
std::string RenderedDocumentIn(const std::string& file, int width, int height);

// Whether there is a Chromium to run.
bool HaveChromium();

// Text or an attribute value of a serialized document with its entities
// (&amp; &lt; &gt; &quot; &#39; &nbsp;) read back.
std::string Unescaped(std::string text);

}  // namespace sylvadex::testing
