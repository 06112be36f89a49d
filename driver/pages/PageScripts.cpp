#include "driver/pages/PageScripts.h"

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

const char16_t *const tickBody = uR"JS(
  var inputs = document.getElementsByTagName('INPUT');
  var matched = [];
  for (var i = 0; i < inputs.length; ++i) {
    var box = inputs[i];
    if (String(box.type).toLowerCase() === 'checkbox' && box.name === wanted
        && (wantedValue === '' || box.value === wantedValue))
      matched.push(box);
  }
  // A click, as a person's, so the page's own handlers see it; a box that is
  // ticked already stays ticked.
  if (matched.length === 1 && !matched[0].checked)
    matched[0].click();
  return {matched: matched.length};
)JS";

// Leaves ticked exactly the wanted boxes: a box is wanted when its name and
// its value attribute (empty when it has none) equal a wanted pair that no
// other box of the page also fits. Unwanted boxes are unticked first, so that
// a page's own "select all" handler cannot undo the ticks that follow. The
// answer is read back from the page afterwards: what its handlers made of the
// clicks is what the service would receive.
const char16_t *const setBoxesBody = uR"JS(
  function boxes() {
    var inputs = document.getElementsByTagName('INPUT');
    var list = [];
    for (var i = 0; i < inputs.length; ++i) {
      if (String(inputs[i].type).toLowerCase() === 'checkbox')
        list.push(inputs[i]);
    }
    return list;
  }
  function valueOf(box) {
    var v = box.getAttribute('value');
    return v === null ? '' : v;
  }
  function wantedIndex(box) {
    for (var w = 0; w < wanted.length; ++w) {
      if (wanted[w][0] === box.name && wanted[w][1] === valueOf(box))
        return w;
    }
    return -1;
  }
  var fits = [];
  for (var w = 0; w < wanted.length; ++w)
    fits.push(0);
  var all = boxes();
  for (var i = 0; i < all.length; ++i) {
    var k = wantedIndex(all[i]);
    if (k >= 0)
      ++fits[k];
  }
  function wantedBox(box) {
    var k = wantedIndex(box);
    return k >= 0 && fits[k] === 1;
  }
  for (var i = 0; i < all.length; ++i) {
    if (all[i].checked && !wantedBox(all[i]))
      all[i].click();
  }
  for (var i = 0; i < all.length; ++i) {
    if (!all[i].checked && wantedBox(all[i]))
      all[i].click();
  }
  var ticked = [];
  var now = boxes();
  for (var i = 0; i < now.length; ++i) {
    if (now[i].checked)
      ticked.push([now[i].name, valueOf(now[i])]);
  }
  return {fits: fits, ticked: ticked};
)JS";

// A form and one of its elements by index, or the error the page gives.
const char16_t *const formElementLookup = uR"JS(
  var form = document.forms[formIndex];
  if (!form)
    return {error: 'The page has no form ' + formIndex};
  var element = elementIndex === undefined ? null : form.elements[elementIndex];
  if (elementIndex !== undefined && !element)
    return {error: 'The form ' + formIndex + ' has no element ' + elementIndex};
)JS";

const char16_t *const formElementsBody = uR"JS(
  var list = [];
  for (var i = 0; i < form.elements.length; ++i) {
    var e = form.elements[i];
    list.push({tagName: e.tagName, name: e.getAttribute('name') === null ? '' : e.name,
               type: e.type === undefined ? '' : String(e.type),
               multiple: e.multiple === true, disabled: e.disabled === true});
  }
  return {elements: list};
)JS";

// Where the document stands and every address its form may send to: the
// form's action (none sends to the document itself) and every formaction of
// the page's buttons, resolved against the document's base. Read through the
// prototypes, since a form's own fields may shadow "action" or "elements".
const char16_t *const formTargetsBody = uR"JS(
  var attribute = Element.prototype.getAttribute;
  function resolved(text) {
    if (text === null || text === '')
      return document.URL;
    try { return new URL(text, document.baseURI).href; } catch (e) { return ''; }
  }
  var targets = [resolved(attribute.call(form, 'action'))];
  var senders = Document.prototype.querySelectorAll.call(document, '[formaction]');
  for (var i = 0; i < senders.length; ++i)
    targets.push(resolved(attribute.call(senders[i], 'formaction')));
  return {page: document.URL, targets: targets};
)JS";

const char16_t *const setValueBody = uR"JS(
  element.value = newValue;
  return {done: true};
)JS";

// The store lives on the window of the driver's script world: the page's own
// scripts run in another world and never see it.
const char16_t *const beginFilesBody = uR"JS(
  window.rovixFiles = [];
  return {done: true};
)JS";

const char16_t *const addChunkBody = uR"JS(
  if (!window.rovixFiles)
    return {error: 'The page lost the files being attached'};
  while (window.rovixFiles.length <= fileIndex)
    window.rovixFiles.push([]);
  // Decoded as it arrives, so that no file is ever held as text whole.
  var text = atob(chunk);
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i)
    bytes[i] = text.charCodeAt(i);
  window.rovixFiles[fileIndex].push(bytes);
  return {done: true};
)JS";

const char16_t *const setFilesBody = uR"JS(
  var store = window.rovixFiles || [];
  window.rovixFiles = [];
  if (String(element.type).toLowerCase() !== 'file')
    return {error: 'The element ' + elementIndex + ' of form ' + formIndex + ' takes no files'};
  var transfer = new DataTransfer();
  for (var f = 0; f < files.length; ++f)
    transfer.items.add(new File(store[f] || [], files[f][0], {type: files[f][1]}));
  element.files = transfer.files;
  // The page's own scripts learn of the files as of a user's choice.
  element.dispatchEvent(new Event('input', {bubbles: true}));
  element.dispatchEvent(new Event('change', {bubbles: true}));
  var held = [];
  var now = element.files || [];
  for (var k = 0; k < now.length; ++k)
    held.push({name: now[k].name, size: now[k].size});
  return {files: held};
)JS";

const char16_t *const bodyTextBody = uR"JS(
  return {text: String(document.body.textContent).replace(/\s+/g, ' ')};
)JS";

const char16_t *const clickElementBody = uR"JS(
  element.click();
  return {done: true};
)JS";

const char16_t *const imagesBody = uR"JS(
  var list = [];
  for (var i = 0; i < document.images.length; ++i)
    list.push(document.images[i].src);
  return {images: list};
)JS";

const char16_t *const clickImageBody = uR"JS(
  var image = document.images[imageIndex];
  if (!image)
    return {error: 'The page has no image ' + imageIndex};
  image.click();
  return {done: true};
)JS";

const char16_t *const clearPasswordsBody = uR"JS(
  var fields = document.querySelectorAll('input[type=password]');
  for (var i = 0; i < fields.length; ++i)
    fields[i].value = '';
  return {cleared: fields.length};
)JS";

QString wrap(const QString &prelude, const QString &body)
{
    return u"(function () {\n'use strict';\ntry {\n"_s + prelude + QString::fromUtf16(htmlCheck)
         + body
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
    return wrap(QString(), QString::fromUtf16(pageTextBody));
}

QString formElements(int formIndex)
{
    return wrap(u"var formIndex = %1; var elementIndex;\n"_s.arg(formIndex),
                QString::fromUtf16(formElementLookup) + QString::fromUtf16(formElementsBody));
}

QString formTargets(int formIndex)
{
    return wrap(u"var formIndex = %1; var elementIndex;\n"_s.arg(formIndex),
                QString::fromUtf16(formElementLookup) + QString::fromUtf16(formTargetsBody));
}

QString setFormElementValue(int formIndex, int elementIndex, const QString &value)
{
    return wrap(u"var formIndex = %1; var elementIndex = %2; var newValue = "_s.arg(formIndex)
                    .arg(elementIndex)
                    + literal(value) + u";\n"_s,
                QString::fromUtf16(formElementLookup) + QString::fromUtf16(setValueBody));
}

QString clickFormElement(int formIndex, int elementIndex)
{
    return wrap(u"var formIndex = %1; var elementIndex = %2;\n"_s.arg(formIndex).arg(elementIndex),
                QString::fromUtf16(formElementLookup) + QString::fromUtf16(clickElementBody));
}

QString beginFiles()
{
    return wrap(QString(), QString::fromUtf16(beginFilesBody));
}

QString addFileChunk(int file, const QString &base64)
{
    return wrap(u"var fileIndex = %1; var chunk = "_s.arg(file) + literal(base64) + u";\n"_s,
                QString::fromUtf16(addChunkBody));
}

QString setFormElementFiles(int formIndex, int elementIndex, const QList<QPair<QString, QString>> &namesAndTypes)
{
    QJsonArray files;
    for (const auto &file : namesAndTypes)
        files.append(QJsonArray{file.first, file.second});
    return wrap(u"var formIndex = %1; var elementIndex = %2; var files = "_s.arg(formIndex).arg(elementIndex)
                    + QString::fromUtf8(QJsonDocument(files).toJson(QJsonDocument::Compact)) + u";\n"_s,
                QString::fromUtf16(formElementLookup) + QString::fromUtf16(setFilesBody));
}

QString bodyText()
{
    return wrap(QString(), QString::fromUtf16(bodyTextBody));
}

QString clearPasswordFields()
{
    return wrap(QString(), QString::fromUtf16(clearPasswordsBody));
}

QString imageAddresses()
{
    return wrap(QString(), QString::fromUtf16(imagesBody));
}

QString clickImage(int index)
{
    return wrap(u"var imageIndex = %1;\n"_s.arg(index), QString::fromUtf16(clickImageBody));
}

QString clickInputsNamed(const QString &name)
{
    return wrap(u"var wanted = "_s + literal(name) + u";\n"_s, QString::fromUtf16(clickBody));
}

QString setCheckBoxes(const QList<QPair<QString, QString>> &wanted)
{
    QJsonArray pairs;
    for (const auto &pair : wanted)
        pairs.append(QJsonArray{ pair.first, pair.second });
    const QString list = QString::fromUtf8(QJsonDocument(pairs).toJson(QJsonDocument::Compact));
    return wrap(u"var wanted = "_s + list + u";\n"_s, QString::fromUtf16(setBoxesBody));
}

QString tickCheckBox(const QString &name, const QString &value)
{
    return wrap(u"var wanted = "_s + literal(name) + u"; var wantedValue = "_s + literal(value) + u";\n"_s,
                QString::fromUtf16(tickBody));
}

} // namespace PageScripts
