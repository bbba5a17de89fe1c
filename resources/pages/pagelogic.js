// Logic of an HTML entry page. Corvane calls initPage with the content's field definitions
// once the page has loaded, and checkForm before it takes the page's values.

// The field definitions of the page, as initPage collected them.
var bdzdList = [];

// The check type of a data type code.
function checkTypeOf(sjlx) {
  var t = String(sjlx == null ? "" : sjlx);
  switch (t) {
  case "Q": case "A": case "S": case "G": case "F": case "Z": case "J": case "82":
    return "N";
  case "Y":
    return "Y";
  case "C": case "N": case "81":
    return t;
  default:
    return "C";
  }
}

function isButtonInput(el) {
  var t = String(el.type || "").toLowerCase();
  return t === "button" || t === "submit" || t === "reset" || t === "image";
}

// The page element a definition names: the first element whose name is the given one, else
// the one with that id; letter case is ignored, as Corvane's own field lookup does.
function queryElement(name) {
  var wanted = String(name == null ? "" : name).toUpperCase();
  if (wanted === "")
    return null;
  var all = document.getElementsByTagName("*");
  for (var i = 0; i < all.length; i++) {
    var n = all[i].getAttribute("name");
    if (n !== null && n.toUpperCase() === wanted)
      return all[i];
  }
  for (var k = 0; k < all.length; k++) {
    var id = all[k].getAttribute("id");
    if (id !== null && id.toUpperCase() === wanted)
      return all[k];
  }
  return null;
}

// The definition whose ZDMC is the given name (case ignored), or null.
function queryBdzd(name) {
  var wanted = String(name).toUpperCase();
  for (var i = 0; i < bdzdList.length; i++)
    if (String(bdzdList[i].ZDMC).toUpperCase() === wanted)
      return bdzdList[i];
  return null;
}

// Every definition must name an element of the page.
function checkTbh() {
  for (var i = 0; i < bdzdList.length; i++) {
    if (queryElement(bdzdList[i].ZDMC) === null) {
      alert(bdzdList[i].ZDMC + "没有设置对应的输入框");
      return false;
    }
  }
  return true;
}

// Every input (buttons aside) and text area must have an id (its name when the id is empty),
// defined by the field list and used once.
function checkDocument() {
  var items = document.querySelectorAll("input, textarea");
  var seen = {};
  for (var i = 0; i < items.length; i++) {
    var el = items[i];
    if (String(el.tagName).toUpperCase() === "INPUT" && isButtonInput(el))
      continue;
    if (!el.id && el.getAttribute("name"))
      el.id = el.getAttribute("name");
    var id = el.id;
    if (!id) {
      alert("ID为空");
      return false;
    }
    if (queryBdzd(id) === null) {
      alert("组件" + id + "未在表格中定义");
      return false;
    }
    var key = "#" + id.toUpperCase();
    if (seen[key]) {
      alert("组件" + id + "存在重复,请检查投标函定义");
      return false;
    }
    seen[key] = true;
  }
  return true;
}

// Empties the entry fields of the page. Buttons keep their captions; check boxes and radio
// buttons keep their values and are unchecked.
function clearInputs() {
  var inputs = document.getElementsByTagName("input");
  for (var i = 0; i < inputs.length; i++) {
    var el = inputs[i];
    var t = String(el.type || "").toLowerCase();
    if (isButtonInput(el))
      continue;
    if (t === "checkbox" || t === "radio")
      el.checked = false;
    else
      el.value = "";
  }
  var selects = document.getElementsByTagName("select");
  for (var k = 0; k < selects.length; k++)
    selects[k].selectedIndex = -1;
}

// Reads the field definitions and checks the page against them; true when they match.
// varJson: the text of a JSON array whose first element's COLUMN is a definition or a list
// of them (ZDMC, SJLX, CD, XSW, ZDSM).
function initPage(varJson) {
  clearInputs();
  var data = typeof varJson === "string" ? JSON.parse(varJson) : varJson;
  var first = (data && data.length !== undefined) ? data[0] : data;
  var columns = first ? first.COLUMN : null;
  if (columns == null)
    columns = [];
  else if (Object.prototype.toString.call(columns) !== "[object Array]")
    columns = [columns];
  bdzdList = [];
  for (var i = 0; i < columns.length; i++) {
    var c = columns[i];
    bdzdList.push({
      ZDMC: c.ZDMC,
      SJLX: c.SJLX,
      TYPE: checkTypeOf(c.SJLX),
      CD: c.CD == null || c.CD === "" ? 0 : c.CD,
      XSW: c.XSW == null || c.XSW === "" ? 0 : c.XSW,
      ZDSM: c.ZDSM == null ? "" : c.ZDSM
    });
  }
  if (!checkTbh())
    return false;
  if (!checkDocument())
    return false;
  return true;
}

// Checks one definition's field.
function checkBdzd(bdzd) {
  return checkFormItem(queryElement(bdzd.ZDMC), bdzd.TYPE, bdzd.CD, bdzd.XSW, 2, bdzd.ZDSM);
}

// Checks every defined field in order; false at the first that fails.
function checkForm() {
  for (var i = 0; i < bdzdList.length; i++)
    if (!checkBdzd(bdzdList[i]))
      return false;
  return true;
}

$(document).ready(function () {
  // A sample of the list Corvane hands to initPage; the real one comes from the program.
  var varJson = '[{"COLUMN":[' +
    '{"ZDMC":"C01","SJLX":"C","CD":"100","XSW":"0","ZDSM":"投标人名称"},' +
    '{"ZDMC":"C02","SJLX":"Q","CD":"18","XSW":"2","ZDSM":"投标报价"},' +
    '{"ZDMC":"C03","SJLX":"N","CD":"4","XSW":"0","ZDSM":"工期"}]}]';
  // initPage(varJson);
  void varJson;
});
