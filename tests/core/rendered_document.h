#pragma once

#include <string>

namespace sylvadex::testing {

// The document of the HTML file at the absolute path `file` as headless
// Chromium has it once loaded (its DOM serialized), or empty when there is
// no Chromium.
std::string RenderedDocument(const std::string& file);

// Whether there is a Chromium to run.
bool HaveChromium();

// Text or an attribute value of a serialized document with its entities
// (&amp; &lt; &gt; &quot; &#39; &nbsp;) read back.
std::string Unescaped(std::string text);

}  // namespace sylvadex::testing
