// Field checks of the HTML entry pages. The page logic and the scripts of a tender's own
// page bodies call these; every message is shown with alert() and the failing field is
// marked in red and focused.

// Length of a text counting every character above code 255 as two (the width a GBK
// database column needs for it).
function getStrLength(str) {
  var n = 0;
  var s = String(str == null ? "" : str);
  for (var i = 0; i < s.length; i++) {
    var c = s.charCodeAt(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.length) {
      var d = s.charCodeAt(i + 1);
      if (d >= 0xDC00 && d <= 0xDFFF)
        i++; // one character, not two
    }
    n += c > 255 ? 2 : 1;
  }
  return n;
}

// Marks a field in red and focuses it; the colours it had are kept for backBorderColor.
function setFormItemFocus(item) {
  if (!item || !item.style)
    return;
  if (item.getAttribute("data-check-border") === null) {
    item.setAttribute("data-check-border", item.style.borderColor || "");
    item.setAttribute("data-check-background", item.style.backgroundColor || "");
  }
  if (String(item.tagName).toUpperCase() === "SELECT")
    item.style.backgroundColor = "red";
  else
    item.style.borderColor = "red";
  try {
    item.focus();
  } catch (e) {
    // a hidden field cannot take the focus
  }
}

// Gives a field back the colours it had before setFormItemFocus.
function backBorderColor(item) {
  if (!item || !item.style || item.getAttribute("data-check-border") === null)
    return;
  item.style.borderColor = item.getAttribute("data-check-border");
  item.style.backgroundColor = item.getAttribute("data-check-background");
  item.removeAttribute("data-check-border");
  item.removeAttribute("data-check-background");
}

// An optionally negative whole number of ASCII digits.
function isInteger(str) {
  return /^-?\d+$/.test(String(str));
}

// An optionally negative decimal number: digits, optionally a point and more digits.
function isFloat(str) {
  return /^-?\d+(\.\d+)?$/.test(String(str));
}

// True when the number text has at most `precision` decimals.
function checkPrecision(str, precision) {
  var s = String(str);
  var dot = s.indexOf(".");
  return dot < 0 || s.length - dot - 1 <= Number(precision);
}

// Removes the leading zeros of a digit text, keeping one digit ("007" -> "7", "000" -> "0").
function getDelLeftZeroStr(str) {
  var s = String(str).replace(/^0+/, "");
  return s === "" ? (String(str) === "" ? "" : "0") : s;
}

// True when the integer part of the number text (sign and leading zeros left out) has at most
// maxLength - precision digits.
function checkZSBF(str, maxLength, precision) {
  var s = String(str).replace(/^-/, "");
  var intPart = s.split(".")[0];
  return getDelLeftZeroStr(intPart).length <= Number(maxLength) - Number(precision);
}

function trimText(s) {
  return String(s == null ? "" : s).replace(/^[\s\u3000]+|[\s\u3000]+$/g, "");
}

// Checks one field. type: "C" text, "N" number (precision 0: whole number), "Y" or "81"
// rate from 0 to 100. mark 1: a value is required; any other mark: an empty value is
// accepted. The value is trimmed and written back first. On failure the field is marked and
// focused and false comes back; on success its colours are restored.
function checkFormItem(item, type, maxLength, precision, mark, describe) {
  try {
    var max = Number(maxLength) || 0;
    var prec = Number(precision) || 0;
    var value = trimText(item.value);
    item.value = value;
    var message = "";
    if (value === "") {
      if (String(mark) === "1")
        message = describe + "不能为空，请检查！";
    } else if (type === "C") {
      if (max !== 0 && getStrLength(value) > max)
        message = describe + "超过最大长度，允许的最大长度是" + max + "个字符(" + Math.floor(max / 2) + "个汉字)！";
    } else if (type === "Y" || type === "81") {
      var decimals = prec > 0 ? "(\\.\\d{1," + prec + "})?" : "";
      var rate = new RegExp("^(0|100|[1-9]\\d?" + decimals + (prec > 0 ? "|0\\.\\d{1," + prec + "}" : "") + ")$");
      if (!rate.test(value))
        message = describe + "项必须是0-100以内的数，小数位最多为" + prec + "位，请检查！";
    } else if (type === "N") {
      if (prec === 0) {
        if (!isInteger(value))
          message = describe + "项填写必须输入整数，请检查！";
        else if (max !== 0 && getDelLeftZeroStr(value.replace(/^-/, "")).length > max)
          message = describe + "项输入整数长度不能超过" + max + "，请检查！";
      } else if (!isFloat(value)) {
        message = describe + "项必须输入数字，请检查！";
      } else {
        var unsigned = value.replace(/^-/, "");
        var parts = unsigned.split(".");
        var digits = getDelLeftZeroStr(parts[0]).length + (parts.length > 1 ? parts[1].length : 0);
        if ((max !== 0 && (digits > max || !checkZSBF(value, max, prec))) || !checkPrecision(value, prec))
          message = describe + "项输入数字报错，输入数字整数位：" + (max - prec) + "位；小数位：" + prec + "位；共：" + max + "位有效数字";
      }
    }
    if (message !== "") {
      alert(message);
      setFormItemFocus(item);
      return false;
    }
    backBorderColor(item);
    return true;
  } catch (e) {
    alert(describe + "发生异常错误，请检查！");
    return confirm("忽略" + describe + "的错误吗？可能会造成数据不完整或者错误！");
  }
}

// Two fields may not both be empty.
function checkNotEmptySameTime(item1, item2, describe1, describe2) {
  if (trimText(item1.value) === "" && trimText(item2.value) === "") {
    alert(describe1 + "和" + describe2 + "不能同时为空！");
    setFormItemFocus(item1);
    return false;
  }
  return true;
}

// Two fields may not both be filled.
function checkWriteOneSameTime(item1, item2, describe1, describe2) {
  if (trimText(item1.value) !== "" && trimText(item2.value) !== "") {
    alert(describe1 + "和" + describe2 + "只能填写一项！");
    setFormItemFocus(item1);
    return false;
  }
  return true;
}

// A text area within maxLength (characters above code 255 counting two).
function CheckTextarea(item, maxLength, describe) {
  return checkFormItem(item, "C", maxLength, 0, 2, describe);
}

// True when the file name ends in one of the extensions ("doc,docx" or ["doc", "docx"]),
// ignoring case; an empty list accepts every name.
function fileIsMatched(fileName, extensions) {
  var list = typeof extensions === "string" ? extensions.split(/[,;|]/) : (extensions || []);
  if (list.length === 0 || (list.length === 1 && list[0] === ""))
    return true;
  var name = String(fileName).toLowerCase();
  var dot = name.lastIndexOf(".");
  var ext = dot < 0 ? "" : name.substring(dot + 1);
  for (var i = 0; i < list.length; i++)
    if (trimText(list[i]).replace(/^\./, "").toLowerCase() === ext)
      return true;
  return false;
}

// A file must be chosen, and its extension must be one of the given ones.
function checkFile(item, extensions, describe) {
  var value = trimText(item.value);
  if (value === "") {
    alert("请选择" + describe + "！");
    setFormItemFocus(item);
    return false;
  }
  if (!fileIsMatched(value, extensions)) {
    alert(describe + "的文件类型不正确！");
    setFormItemFocus(item);
    return false;
  }
  return true;
}

// Trims the text fields and text areas of a form (or of the whole page).
function removeSpace(form) {
  var root = form || document;
  var items = root.querySelectorAll("input, textarea");
  for (var i = 0; i < items.length; i++) {
    var t = String(items[i].type || "").toLowerCase();
    if (t === "button" || t === "submit" || t === "reset" || t === "image" || t === "file" ||
        t === "checkbox" || t === "radio")
      continue;
    items[i].value = trimText(items[i].value);
  }
}

// A date "yyyy-mm-dd" (or with "/"), a real calendar day.
function isDate(str) {
  var m = /^(\d{4})[-\/](\d{1,2})[-\/](\d{1,2})$/.exec(trimText(str));
  if (!m)
    return false;
  var y = Number(m[1]), mo = Number(m[2]), d = Number(m[3]);
  var dt = new Date(y, mo - 1, d);
  return dt.getFullYear() === y && dt.getMonth() === mo - 1 && dt.getDate() === d;
}

// A 15 or 18 digit identity-card number: a region code, a real birth date and, for 18
// digits, the check digit of the national standard.
function checkIdcard(str) {
  var s = trimText(str).toUpperCase();
  var birth;
  if (/^\d{15}$/.test(s))
    birth = "19" + s.substring(6, 8) + "-" + s.substring(8, 10) + "-" + s.substring(10, 12);
  else if (/^\d{17}[\dX]$/.test(s))
    birth = s.substring(6, 10) + "-" + s.substring(10, 12) + "-" + s.substring(12, 14);
  else
    return false;
  var region = Number(s.substring(0, 2));
  if (region < 11 || region > 91)
    return false;
  if (!isDate(birth))
    return false;
  if (s.length === 18) {
    var weights = [7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2];
    var codes = "10X98765432";
    var sum = 0;
    for (var i = 0; i < 17; i++)
      sum += Number(s.charAt(i)) * weights[i];
    if (codes.charAt(sum % 11) !== s.charAt(17))
      return false;
  }
  return true;
}

// An identity-card field: empty, or a valid number.
function CheckShenFZ(item, describe) {
  var value = trimText(item.value);
  if (value !== "" && !checkIdcard(value)) {
    alert((describe || "身份证号码") + "不正确，请检查！");
    setFormItemFocus(item);
    return false;
  }
  return true;
}

// An e-mail address.
function CheckEamil(str) {
  return /^[\w.+-]+@[\w-]+(\.[\w-]+)+$/.test(trimText(str));
}

// A mobile number: 1 followed by ten digits.
function CheckMobile(str) {
  return /^1\d{10}$/.test(trimText(str));
}

// A telephone number: optional area code (with "-" or in parentheses), 7 or 8 digits and an
// optional extension.
function isPhone(str) {
  return /^((\(0\d{2,3}\))|(0\d{2,3}-?))?\d{7,8}(-\d{1,6})?$/.test(trimText(str));
}

// True when the text holds full-width characters (U+FF01..U+FF5E or the ideographic space).
function haveQuanjiao(str) {
  return /[\uFF01-\uFF5E\u3000]/.test(String(str));
}

// Checks one field by its own attributes: dataType (the check type), dataLength, dataCtrl
// (the precision) and dataDesc (the description; its name when missing).
function checkEdit(item) {
  var type = item.getAttribute("dataType");
  if (!type)
    return true;
  var desc = item.getAttribute("dataDesc") || item.name || item.id || "";
  return checkFormItem(item, type, item.getAttribute("dataLength") || 0, item.getAttribute("dataCtrl") || 0, 2, desc);
}

// Checks every field of a form that carries a dataType attribute; stops at the first failure.
function checkFormEdit(form) {
  var items = (form || document).querySelectorAll("input, textarea, select");
  for (var i = 0; i < items.length; i++)
    if (!checkEdit(items[i]))
      return false;
  return true;
}

// As checkFormEdit, for labelled fields: the description comes from the label written for
// the field when it has no dataDesc.
function checkFormLabel(form) {
  var root = form || document;
  var items = root.querySelectorAll("input, textarea, select");
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    if (!item.getAttribute("dataType"))
      continue;
    if (!item.getAttribute("dataDesc") && item.id) {
      var labels = root.querySelectorAll("label");
      for (var k = 0; k < labels.length; k++)
        if (labels[k].htmlFor === item.id)
          item.setAttribute("dataDesc", trimText(labels[k].textContent));
    }
    if (!checkEdit(item))
      return false;
  }
  return true;
}
