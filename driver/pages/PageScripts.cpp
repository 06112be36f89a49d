#include "PageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Shared by every script that reads the document: a page operation needs an
// HTML document with a body; an image, a text file or a download shown in the
// browser has none to offer.
const char16_t *const htmlCheck = uR"JS(
  var type = document.contentType || '';
  if (type !== 'text/html' && type !== 'application/xhtml+xml')
    return {error: 'The page is not an HTML document (' + type + ')'};
  if (!document.body)
    return {error: 'The page has no body'};
)JS";

// The markers the driver searches for were written against an engine that wrote
// the body out in its own style, and the browser's outerHTML differs from it:
// it quotes every attribute value. So the body is written out here:
// - tag names in capitals, attributes in the page's order, named as the page
//   names them;
// - a value as the page wrote it (not resolved to an absolute address), bare
//   when it is a non-empty run of letters, digits and "#._:-", otherwise in
//   double quotes with any double quote inside written "&quot;";
// - text escaped as HTML, a no-break space written "&nbsp;";
// - every line break written as CR LF, in text and in values alike, because the
//   cell cleaning removes line breaks as CR LF pairs.
const char16_t *const pageTextBody = uR"JS(
  var plain = /^[A-Za-z0-9#._:\-]+$/;
  var htmlNs = 'http://www.w3.org/1999/xhtml';
  var empty = {AREA:1, BASE:1, BASEFONT:1, BGSOUND:1, BR:1, COL:1, EMBED:1, FRAME:1,
               HR:1, IMG:1, INPUT:1, KEYGEN:1, LINK:1, META:1, PARAM:1, SOURCE:1,
               TRACK:1, WBR:1};
  var rawText = {SCRIPT:1, STYLE:1, XMP:1, IFRAME:1, NOEMBED:1, NOFRAMES:1,
                 PLAINTEXT:1, NOSCRIPT:1};
  var out = [];
  function lineEnds(s) { return s.replace(/\r\n|\r|\n/g, '\r\n'); }
  function escapeText(s) {
    return lineEnds(s.replace(/&/g, '&amp;').replace(/</g, '&lt;')
                     .replace(/>/g, '&gt;').replace(/\u00a0/g, '&nbsp;'));
  }
  function value(v) {
    return plain.test(v) ? v : '"' + lineEnds(v.replace(/"/g, '&quot;')) + '"';
  }
  function nameOf(el) {
    return el.namespaceURI === htmlNs ? el.localName.toUpperCase() : el.tagName;
  }
  function children(node, raw) {
    var list = node.localName === 'template' && node.content ? node.content.childNodes
                                                             : node.childNodes;
    for (var i = 0; i < list.length; ++i)
      write(list[i], raw);
  }
  function write(node, raw) {
    switch (node.nodeType) {
    case Node.ELEMENT_NODE: {
      var name = nameOf(node);
      out.push('<', name);
      var attrs = node.attributes;
      for (var i = 0; i < attrs.length; ++i)
        out.push(' ', attrs[i].name, '=', value(attrs[i].value));
      out.push('>');
      if (node.namespaceURI === htmlNs && empty[name])
        return;
      children(node, node.namespaceURI === htmlNs && rawText[name] === 1);
      out.push('</', name, '>');
      return;
    }
    case Node.TEXT_NODE:
    case Node.CDATA_SECTION_NODE:
      out.push(raw ? lineEnds(node.data) : escapeText(node.data));
      return;
    case Node.COMMENT_NODE:
      out.push('<!--', lineEnds(node.data), '-->');
      return;
    default:
      return;
    }
  }
  write(document.body, false);
  return {text: out.join('')};
)JS";

const char16_t *const clickBody = uR"JS(
  // A snapshot: a click may change the document while the walk goes on.
  var inputs = Array.prototype.slice.call(document.getElementsByTagName('INPUT'));
  var clicked = 0;
  for (var i = 0; i < inputs.length; ++i) {
    if (inputs[i].name === wanted) {
      inputs[i].click();
      ++clicked;
    }
  }
  return {clicked: clicked};
)JS";

QString wrap(const QString &prelude, const char16_t *body)
{
    return u"(function () {\n'use strict';\ntry {\n"_s + prelude + QString::fromUtf16(htmlCheck)
         + QString::fromUtf16(body)
         + u"} catch (e) { return {error: 'The page script failed: ' + e}; }\n})()"_s;
}

} // namespace

namespace PageScripts {

QString literal(const QString &text)
{
    // A one-element JSON array is a valid JavaScript array literal; its element
    // is the escaped string.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString pageText()
{
    return wrap(QString(), pageTextBody);
}

QString clickInputsNamed(const QString &name)
{
    return wrap(u"var wanted = "_s + literal(name) + u";\n"_s, clickBody);
}

} // namespace PageScripts
