// Runs the entry-page scripts in jsdom, through the page head a program carries, and pins
// what initPage and checkForm return and alert. The program is first copied into a fresh
// folder outside the source and build trees and run from there, and the page may load
// nothing: every script the head runs must be inside it.
// Usage: node entrypage_test.js <print_entry_head program>
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");

const npmDir = process.env.CORVANE_NPM_DIR;
let jsdom;
try {
  jsdom = require(path.join(npmDir || "", "node_modules", "jsdom"));
} catch (e) {
  console.error("jsdom is missing from " + npmDir + " (run scripts/setup): " + e.message);
  process.exit(1);
}
const { JSDOM } = jsdom;

const failures = [];
function check(name, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e)
    failures.push(name + "\n    got:      " + a + "\n    expected: " + e);
}

// The program, copied where no tree is.
const trees = [process.env.CORVANE_SOURCE_TREE, process.env.CORVANE_BUILD_TREE].filter(Boolean)
  .map((t) => fs.realpathSync(t));
const installed = fs.mkdtempSync(path.join(fs.realpathSync(os.tmpdir()), "corvane-installed-"));
const program = path.join(installed, "print_entry_head");
fs.copyFileSync(process.argv[2], program);
fs.chmodSync(program, 0o755);
process.on("exit", () => fs.rmSync(installed, { recursive: true, force: true }));
for (const t of trees)
  check("the copy lies outside " + t, (installed + path.sep).startsWith(t + path.sep), false);
const head = execFileSync(program, { encoding: "utf8", cwd: installed });
const tail = "\n\r</BODY>\n\r</html>\n\r";

// Every resource a page asks for is recorded and refused.
const fetched = [];
class RefusingLoader extends jsdom.ResourceLoader {
  fetch(url) {
    fetched.push(url);
    return null;
  }
}

// A page of the given body, loaded with its scripts; alerts and confirms are recorded and
// confirms answered from `answers` (true when it runs out).
function loadPage(body, answers) {
  const dom = new JSDOM(head + body + tail, {
    runScripts: "dangerously",
    resources: new RefusingLoader(),
    url: "file:///entry/page.html",
  });
  const log = [];
  const pending = (answers || []).slice();
  dom.window.alert = (m) => log.push("alert:" + m);
  dom.window.confirm = (m) => {
    log.push("confirm:" + m);
    return pending.length ? pending.shift() : true;
  };
  return new Promise((resolve, reject) => {
    dom.window.addEventListener("load", () => resolve({ window: dom.window, log }));
    dom.window.addEventListener("error", (e) => reject(e.error || e));
    setTimeout(() => reject(new Error("page did not load")), 20000);
  });
}

function columns(defs) {
  return JSON.stringify([{ COLUMN: defs }]);
}

const DEFS = [
  { ZDMC: "C01", SJLX: "C", CD: "10", XSW: "0", ZDSM: "名称" },
  { ZDMC: "C02", SJLX: "N", CD: "5", XSW: "0", ZDSM: "数量" },
  { ZDMC: "C03", SJLX: "Q", CD: "8", XSW: "2", ZDSM: "金额" },
  { ZDMC: "C04", SJLX: "Y", CD: "5", XSW: "2", ZDSM: "费率" },
];
const BODY =
  '<input id="C01" value="old"><input id="C02"><input id="C03">' +
  '<input id="C04"><input type="button" value="计算">';

async function initPageCases() {
  const cases = [
    { name: "matching page", body: BODY, defs: DEFS, result: true, log: [] },
    {
      name: "single definition object",
      body: '<input id="C01">',
      defs: DEFS[0],
      result: true,
      log: [],
    },
    {
      name: "definition without an input",
      body: BODY,
      defs: DEFS.concat([{ ZDMC: "C05", SJLX: "C", CD: "10", ZDSM: "备注" }]),
      result: false,
      log: ["alert:C05没有设置对应的输入框"],
    },
    {
      name: "input without id and name",
      body: BODY + '<input type="text">',
      defs: DEFS,
      result: false,
      log: ["alert:ID为空"],
    },
    {
      name: "text area without id and name",
      body: BODY + "<textarea></textarea>",
      defs: DEFS,
      result: false,
      log: ["alert:ID为空"],
    },
    {
      name: "id taken from the name",
      body: '<input name="C01"><input id="C02"><input id="C03"><input id="C04">',
      defs: DEFS,
      result: true,
      log: [],
    },
    {
      name: "undefined id",
      body: BODY + '<input id="X9">',
      defs: DEFS,
      result: false,
      log: ["alert:组件X9未在表格中定义"],
    },
    {
      name: "duplicate id",
      body: BODY + '<textarea name="C02"></textarea>',
      defs: DEFS,
      result: false,
      log: ["alert:组件C02存在重复,请检查投标函定义"],
    },
    {
      name: "buttons need no id",
      body: BODY + '<input type="submit"><input type="reset">',
      defs: DEFS,
      result: true,
      log: [],
    },
  ];
  for (const c of cases) {
    const { window, log } = await loadPage(c.body, []);
    const result = window.initPage(columns(c.defs));
    check("initPage: " + c.name + ": result", result, c.result);
    check("initPage: " + c.name + ": alerts", log, c.log);
  }

  // The page's fields are emptied; buttons keep their captions; a field named but without
  // id gets its name as id.
  const { window } = await loadPage(BODY + '<select id="S"><option>a</option></select>', []);
  window.initPage(columns(DEFS));
  const doc = window.document;
  check("initPage empties inputs", doc.getElementById("C01").value, "");
  check("initPage keeps button captions", doc.querySelector("input[type=button]").value, "计算");
  check("initPage empties selects", doc.getElementById("S").selectedIndex, -1);
}

// Each row sets one field of the standard page and runs checkForm; the other fields stay
// empty (accepted).
async function checkFormCases() {
  const fmt = (d) => d + "项输入数字报错，输入数字整数位：6位；小数位：2位；共：8位有效数字";
  const cases = [
    // "C": length counted with CJK as two, CD 10
    { field: "C01", value: "abcdefghij", ok: true },
    { field: "C01", value: "  ab  ", ok: true, stored: "ab" },
    { field: "C01", value: "中文中文中", ok: true },
    { field: "C01", value: "中文中文中文", ok: false, alert: "名称超过最大长度，允许的最大长度是10个字符(5个汉字)！" },
    { field: "C01", value: "abcdefghijk", ok: false, alert: "名称超过最大长度，允许的最大长度是10个字符(5个汉字)！" },
    // "N", precision 0, CD 5
    { field: "C02", value: "", ok: true },
    { field: "C02", value: "12345", ok: true },
    { field: "C02", value: "-12345", ok: true },
    { field: "C02", value: "123456", ok: false, alert: "数量项输入整数长度不能超过5，请检查！" },
    { field: "C02", value: "1.5", ok: false, alert: "数量项填写必须输入整数，请检查！" },
    { field: "C02", value: "1+2", ok: false, alert: "数量项填写必须输入整数，请检查！" },
    { field: "C02", value: "12*3", ok: false, alert: "数量项填写必须输入整数，请检查！" },
    { field: "C02", value: "abc", ok: false, alert: "数量项填写必须输入整数，请检查！" },
    // "Q" checks as "N" with precision 2, CD 8
    { field: "C03", value: "123456.78", ok: true },
    { field: "C03", value: "-1.5", ok: true },
    { field: "C03", value: "100", ok: true },
    { field: "C03", value: "1.234", ok: false, alert: fmt("金额") },
    { field: "C03", value: "1234567.5", ok: false, alert: fmt("金额") },
    { field: "C03", value: "abc", ok: false, alert: "金额项必须输入数字，请检查！" },
    { field: "C03", value: "1.", ok: false, alert: "金额项必须输入数字，请检查！" },
    // "Y": rates 0 to 100 with at most 2 decimals
    { field: "C04", value: "0", ok: true },
    { field: "C04", value: "100", ok: true },
    { field: "C04", value: "99.5", ok: true },
    { field: "C04", value: "0.12", ok: true },
    { field: "C04", value: "100.1", ok: false, alert: "费率项必须是0-100以内的数，小数位最多为2位，请检查！" },
    { field: "C04", value: "05", ok: false, alert: "费率项必须是0-100以内的数，小数位最多为2位，请检查！" },
    { field: "C04", value: "0.123", ok: false, alert: "费率项必须是0-100以内的数，小数位最多为2位，请检查！" },
    { field: "C04", value: "-1", ok: false, alert: "费率项必须是0-100以内的数，小数位最多为2位，请检查！" },
  ];
  for (const c of cases) {
    const name = "checkForm " + c.field + "='" + c.value + "'";
    const { window, log } = await loadPage(BODY, []);
    window.initPage(columns(DEFS));
    const el = window.document.getElementById(c.field);
    el.value = c.value;
    check(name + ": result", window.checkForm(), c.ok);
    check(name + ": alerts", log, c.ok ? [] : ["alert:" + c.alert]);
    check(name + ": marked", el.style.borderColor, c.ok ? "" : "red");
    if (c.stored !== undefined)
      check(name + ": trimmed value written back", el.value, c.stored);
    if (!c.ok) {
      check(name + ": focused", window.document.activeElement === el, true);
      el.value = "";
      window.checkForm();
      check(name + ": colours restored after a good value", el.style.borderColor, "");
    }
  }
}

async function otherCheckCases() {
  // Rate fields of kind "81" with no decimals; "82" checks as a number.
  const defs = [
    { ZDMC: "R", SJLX: "81", CD: "3", XSW: "0", ZDSM: "比例" },
    { ZDMC: "M", SJLX: "82", CD: "4", ZDSM: "月数" },
    { ZDMC: "T", SJLX: "X", CD: "4", ZDSM: "其他" },
  ];
  const cases = [
    { R: "50", M: "12", T: "ab", log: [] },
    { R: "50.5", M: "", T: "", log: ["alert:比例项必须是0-100以内的数，小数位最多为0位，请检查！"] },
    { R: "", M: "1.5", T: "", log: ["alert:月数项填写必须输入整数，请检查！"] },
    { R: "", M: "", T: "中文a", log: ["alert:其他超过最大长度，允许的最大长度是4个字符(2个汉字)！"] },
    // the first failing field stops the check
    { R: "101", M: "x", T: "", log: ["alert:比例项必须是0-100以内的数，小数位最多为0位，请检查！"] },
  ];
  for (const c of cases) {
    const name = "checkForm R='" + c.R + "' M='" + c.M + "' T='" + c.T + "'";
    const { window, log } = await loadPage('<input id="R"><input id="M"><textarea id="T"></textarea>', []);
    check(name + ": initPage", window.initPage(columns(defs)), true);
    for (const k of ["R", "M", "T"])
      window.document.getElementById(k).value = c[k];
    check(name + ": result", window.checkForm(), c.log.length === 0);
    check(name + ": alerts", log, c.log);
  }

  // A failure inside a check is reported and may be ignored by confirming.
  for (const answer of [true, false]) {
    const { window, log } = await loadPage(BODY, [answer]);
    window.initPage(columns(DEFS));
    window.document.getElementById("C02").remove(); // the field went away after initPage
    check("exception, confirm " + answer + ": result", window.checkForm(), answer);
    check("exception, confirm " + answer + ": dialogs", log, [
      "alert:数量发生异常错误，请检查！",
      "confirm:忽略数量的错误吗？可能会造成数据不完整或者错误！",
    ]);
  }

  // jQuery of the head is there for the pages' own scripts, with the 1.4-era calls.
  const { window } = await loadPage('<p class="x">a</p><p class="x">b</p>', []);
  check("jQuery loaded", window.jQuery.fn.jquery, "1.12.4");
  check("1.4-era size()", window.jQuery("p.x").size(), 2);
}

async function libraryCases() {
  const { window } = await loadPage("", []);
  const cases = [
    ["getStrLength('ab中文')", window.getStrLength("ab中文"), 6],
    ["getStrLength('é')", window.getStrLength("é"), 1],
    ["getStrLength(emoji)", window.getStrLength("😀"), 2],
    ["checkIdcard 18 good", window.checkIdcard("11010519491231002X"), true],
    ["checkIdcard 18 bad check digit", window.checkIdcard("110105194912310021"), false],
    ["checkIdcard 15 good", window.checkIdcard("110105491231002"), true],
    ["checkIdcard bad date", window.checkIdcard("110105194902300021"), false],
    ["checkIdcard bad region", window.checkIdcard("000105491231002"), false],
    ["isDate 2024-02-29", window.isDate("2024-02-29"), true],
    ["isDate 2023-02-29", window.isDate("2023-02-29"), false],
    ["CheckMobile good", window.CheckMobile("13812345678"), true],
    ["CheckMobile short", window.CheckMobile("1381234567"), false],
    ["CheckMobile not 1", window.CheckMobile("23812345678"), false],
    ["isPhone area", window.isPhone("010-12345678"), true],
    ["isPhone ext", window.isPhone("(0371)1234567-89"), true],
    ["isPhone letters", window.isPhone("010-1234abc"), false],
    ["CheckEamil good", window.CheckEamil("a.b@example.com.cn"), true],
    ["CheckEamil no domain", window.CheckEamil("a@b"), false],
    ["haveQuanjiao full-width digit", window.haveQuanjiao("１２"), true],
    ["haveQuanjiao plain", window.haveQuanjiao("12中文"), false],
    ["fileIsMatched case", window.fileIsMatched("标书.PDF", "doc,pdf"), true],
    ["fileIsMatched other", window.fileIsMatched("a.exe", "doc,pdf"), false],
    ["getDelLeftZeroStr", window.getDelLeftZeroStr("0070"), "70"],
    ["checkZSBF within", window.checkZSBF("-0012.5", 4, 2), true],
    ["checkZSBF over", window.checkZSBF("123.5", 4, 2), false],
    ["checkPrecision", window.checkPrecision("1.234", 2), false],
  ];
  for (const [name, actual, expected] of cases)
    check(name, actual, expected);
}

(async () => {
  try {
    await initPageCases();
    await checkFormCases();
    await otherCheckCases();
    await libraryCases();
    check("resources the pages asked for", fetched, []);
  } catch (e) {
    failures.push("exception: " + (e && e.stack ? e.stack : e));
  }
  if (failures.length) {
    console.error(failures.length + " failed:\n  " + failures.join("\n  "));
    process.exit(1);
  }
  console.log("entry-page scripts: all cases passed");
  process.exit(0);
})();
