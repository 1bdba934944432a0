// The form description against the window it replaces: every control in its place with its text
// and state, and how the controls follow a growing window.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "pages/Form.h"
#include "platform/Utf.h"

using pages::Control;
using pages::DemoForm;
using pages::PlaceAt;
using pages::Rect;
using K = pages::Kind;

namespace {

// Bits for what sets a control apart from a plain one, so 0 means enabled, visible, writable and
// unmasked. They can be combined with |, and the test checks each bit on its own, including those
// that are not set.
enum State : unsigned {
    kMasked = 1,
    kReadOnly = 2,
    kDisabled = 4,
    kHidden = 8,
    kFlat = 16,
};

// Short names keep a table row on one line. The values are indexes into the form's pages.
constexpr int SV = pages::kServicePage;
constexpr int ST = pages::kServiceTestPage;
constexpr int IN = pages::kInternalPage;
constexpr int EX = pages::kExchangePage;
constexpr int TO = pages::kToolsPage;
constexpr int ID = pages::kIndustryPage;

// A label's text, with bare line feeds between its lines; the two memo samples below use CR LF.
constexpr char16_t kUsageGuide[] =
    u"使用流程\n"
    u"1、选择DLL路径\n"
    u"2、填写相应信息，点击[生成初始化配置],\n"
    u"如医疗、高校行业不勾选是否使用区划单位\n"
    u"3、填写data明文\n"
    u"4、点击[base64加密]data\n"
    u"5、点击[调用请求]，获得返回结果\n"
    u"6、点击[base64解密]返回结果";

// The first break falls inside the member name random, so this text is not valid JSON until its
// lines are joined. The form has to keep it that way, since building the request is what joins
// them.
constexpr char16_t kSampleRequestData[] =
    u"{\"billBatchCode\":\"43090119\",\"billNo\":\"0000018477\",\"r\r\n"
    u"andom\":\"90792a\"}\r\n";

// Its breaks fall between a colon and a value, where JSON allows white space, and there is none
// after the closing brace.
constexpr char16_t kSampleBusinessData[] =
    u"{\"billBatchCode\": \"00060119\",\"billNo\": \r\n"
    u"\"0001325088\",\"pBillBatchCode\": \"0500100\",\"pBillNo\": \r\n"
    u"\"1800015186\",\"placeCode\": \"001\",\"busDateTime\": \r\n"
    u"\"20200106172700000\",\"operator\": \"经办人\"}";

// One row for a control, compared field by field with what Find returns for its name. Columns left
// out at the end of a row take their defaults, so only a control with a hint names one.
struct Expected {
    K kind;
    const char* name;
    int page;
    // Left, top, width and height in pixels at the design size, measured within the page.
    Rect place;
    const char16_t* text;
    // Or of State bits.
    unsigned state;
    const char16_t* hint = u"";
};

// Every control of the window the form replaces, as that window built it.
const Expected kControls[] = {
    {K::Edit, "edtUrl", SV, {81, 24, 190, 21}, u"", 0},
    {K::Edit, "edtType", SV, {328, 28, 89, 21}, u"extend", kReadOnly},
    {K::Edit, "edtID", SV, {80, 55, 289, 21}, u"", 0},
    {K::Button, "Button5", SV, {370, 53, 33, 25}, u"生成", 0},
    {K::Edit, "edtAppKey", SV, {78, 82, 291, 21}, u"", kMasked},
    {K::Button, "Button4", SV, {448, 79, 153, 25}, u"模拟从EXE调用行业接口", 0},
    {K::Button, "Button6", SV, {777, 79, 75, 25}, u"解码返回结果", 0},
    {K::Memo, "mmParams", SV, {80, 109, 285, 331}, u"", 0},
    {K::Button, "Button9", SV, {370, 147, 75, 25}, u"生成报文", 0},
    {K::Memo, "mmDes", SV, {448, 110, 270, 331}, u"", 0},
    {K::Memo, "mmReslut", SV, {777, 110, 308, 331}, u"", 0},
    {K::Edit,
     "Edit2",
     ST,
     {82, 28, 185, 21},
     u"http://127.0.0.1:13526",
     0,
     u"http://127.0.0.1:13526"},
    {K::Button, "Button12", ST, {426, 26, 153, 25}, u"测试EXE打印", 0},
    {K::Edit, "Edit3", ST, {82, 55, 89, 21}, u"print", 0},
    {K::Edit, "edtMethod", ST, {82, 82, 187, 21}, u"", 0},
    {K::Button, "Button7", ST, {65, 110, 89, 25}, u"生成报文", 0},
    {K::Button, "Button10", ST, {196, 110, 153, 25}, u"测试EXE", 0},
    {K::Memo, "Memo2", ST, {65, 141, 284, 331}, u"", 0},
    {K::Memo, "Memo3", ST, {434, 69, 284, 377}, u"", 0},
    {K::Button, "Button11", ST, {777, 38, 75, 25}, u"解码返回结果", 0},
    {K::Memo, "Memo4", ST, {777, 69, 308, 180}, u"", 0},
    {K::Memo, "Memo5", ST, {777, 272, 308, 180}, u"", 0},
    {K::Edit, "Edit4", IN, {67, 16, 289, 21}, u"", 0},
    {K::Button, "Button14", IN, {352, 14, 57, 25}, u"选择", 0},
    {K::Edit, "Edit5", IN, {67, 43, 187, 21}, u"", 0},
    {K::Memo, "Memo6", IN, {79, 70, 296, 132}, u"", 0},
    {K::Button, "Button13", IN, {410, 67, 105, 25}, u"调用打印", 0},
    {K::Button, "Button16", IN, {410, 115, 105, 25}, u"调用打印预览", 0},
    {K::Button, "Button17", IN, {440, 176, 75, 25}, u"Button17", 0},
    {K::Memo, "Memo7", IN, {85, 208, 296, 132}, u"", 0},
    {K::Memo, "Memo8", IN, {623, 69, 296, 132}, u"", 0},
    {K::Button, "Button15", IN, {632, 216, 75, 25}, u"解析值", 0},
    {K::Edit, "Edit6", IN, {629, 260, 121, 21}, u"", 0},
    {K::Memo, "Memo9", IN, {633, 311, 290, 132}, u"", 0},
    {K::Edit,
     "edt1",
     EX,
     {91, 5, 289, 21},
     u"C:\\Program Files (x86)\\Quillmark\\Assistant\\comp\\common\\external\\Vantrel.dll",
     0},
    {K::Button, "btn1", EX, {386, 4, 57, 25}, u"选择", 0},
    {K::Edit, "edtExeIp", EX, {91, 42, 273, 21}, u"http://127.0.0.1:13526", 0},
    {K::Edit, "edturlp", EX, {91, 73, 273, 21}, u"", 0},
    {K::Edit, "edtappidp", EX, {91, 103, 273, 21}, u"", 0},
    {K::Edit, "edtappkeyp", EX, {91, 129, 273, 21}, u"", kMasked},
    {K::Edit, "edtverp", EX, {91, 157, 110, 21}, u"1.0", 0},
    {K::Edit, "edtTypep", EX, {262, 157, 102, 21}, u"medical", 0},
    {K::CheckBox, "chk1", EX, {91, 185, 134, 21}, u"是否使用区划单位", 0},
    {K::Edit, "edtdeptp", EX, {91, 208, 110, 21}, u"", kDisabled},
    {K::Edit, "edtregionp", EX, {262, 206, 102, 21}, u"", kDisabled},
    {K::Button, "btn3", EX, {91, 233, 125, 29}, u"0、生成初始化配置", 0},
    {K::CheckBox, "chk2", EX, {222, 238, 129, 21}, u"打印是否显示预览", 0},
    {K::Edit, "edtNoisep", EX, {91, 265, 290, 21}, u"123456", 0},
    {K::Button, "Button18", EX, {384, 263, 49, 29}, u"生成", 0},
    {K::Memo, "mmoInit", EX, {3, 320, 289, 165}, u"", 0},
    {K::Label, "lbl12", EX, {306, 323, 228, 104}, kUsageGuide, 0},
    {K::Memo, "Memo10", EX, {0, 503, 292, 72}, u"", 0},
    {K::Button, "btn4", EX, {340, 503, 183, 25}, u"参数加密", kHidden},
    {K::Button, "Button21", EX, {296, 552, 55, 25}, u"解码", 0},
    {K::Edit, "edt2", EX, {635, 10, 290, 21}, u"printElectBill", 0},
    {K::Memo, "mmodatap", EX, {635, 37, 296, 74}, kSampleRequestData, kFlat},
    {K::Button, "Button20", EX, {935, 70, 75, 25}, u"格式化JSON", 0},
    {K::Button, "Button19", EX, {635, 117, 183, 25}, u"1、生成请求参数", 0},
    {K::Memo, "mmodatamp", EX, {635, 148, 296, 95}, u"", 0},
    {K::Button, "btn5", EX, {635, 249, 184, 27}, u"2、调用请求", 0},
    {K::Memo, "mmoRequest", EX, {633, 275, 296, 80}, u"", 0},
    {K::Memo, "mmortnp", EX, {634, 377, 296, 61}, u"", 0},
    {K::Button, "btn6", EX, {634, 444, 184, 25}, u"3、base64解密", 0},
    {K::Memo, "mmo1", EX, {634, 475, 296, 74}, u"", 0},
    {K::RichEdit, "RichEdit1", TO, {3, 26, 406, 105}, u"", 0},
    {K::Button, "Button22", TO, {422, 43, 80, 56}, u"MD5加密", 0},
    {K::RichEdit, "RichEdit2", TO, {511, 26, 537, 105}, u"", 0},
    {K::Button, "Button25", TO, {264, 192, 75, 25}, u"读取exe路径", 0},
    {K::Memo, "Memo13", TO, {376, 152, 489, 137}, u"", 0},
    {K::Edit,
     "Edit1",
     ID,
     {64, 16, 289, 21},
     u"C:\\Program Files (x86)\\Quillmark\\Assistant\\comp\\common\\extend\\Vantrel.dll",
     0},
    {K::Button, "Button2", ID, {352, 14, 57, 25}, u"0、选择", 0},
    {K::Button, "Button1", ID, {474, 18, 75, 25}, u"3、调用DLL", 0},
    {K::Button, "btn2", ID, {600, 16, 75, 25}, u"btn2", kHidden},
    {K::Edit, "edtappid", ID, {80, 48, 273, 21}, u"", 0},
    {K::Edit, "edtKey", ID, {80, 75, 273, 21}, u"", kMasked},
    {K::Edit, "edtVersion", ID, {80, 103, 110, 21}, u"1.0", 0},
    {K::Edit, "edtType1", ID, {251, 103, 102, 21}, u"medical", 0},
    {K::Edit, "edtDept", ID, {80, 130, 110, 21}, u"", kDisabled},
    {K::Edit, "edtRgn", ID, {251, 128, 102, 21}, u"", kDisabled},
    {K::Edit, "edtNois", ID, {80, 157, 235, 21}, u"123456", 0},
    {K::Button, "Button24", ID, {321, 155, 49, 29}, u"生成", 0},
    {K::CheckBox, "CheckBox1", ID, {80, 177, 134, 21}, u"是否使用区划单位", 0},
    {K::Edit, "Edit7", ID, {51, 220, 246, 21}, u"turnPaperPrint", 0},
    {K::Button, "Button8", ID, {321, 242, 125, 25}, u"1、生成报文", 0},
    {K::Memo, "Memo11", ID, {3, 266, 312, 99}, kSampleBusinessData, kFlat},
    {K::Memo, "Memo12", ID, {3, 382, 312, 104}, u"", 0},
    {K::Button, "Button23", ID, {321, 409, 126, 25}, u"2、生成请求格式报文", 0},
    {K::Memo, "Memo1", ID, {474, 49, 239, 429}, u"", 0},
    {K::Button, "Button3", ID, {719, 82, 75, 25}, u"4、解析报文", 0},
    {K::Memo, "mmOut", ID, {800, 49, 246, 431}, u"", 0},
    {K::Button, "Button26", ID, {400, 512, 75, 25}, u"Button26", 0},
    {K::Edit, "Edit8", ID, {554, 514, 121, 21}, u"", 0},
};

// Where a caption sits relative to its control; each side has its own fixed gap, checked in
// CaptionsSitBesideTheControlTheyName.
enum Side { kLeftOf, kAbove, kRightOf };
// A caption has no coordinates here: its expected place is worked out from that of its buddy, so
// moving a control in the table above needs no change in this one.
struct ExpectedLabel {
    Side side;
    const char* name;
    const char16_t* text;
    // Name of the control it belongs to, which may have captions on two sides, as edtExeIp does.
    const char* buddy;
};

// Every caption placed beside the control it names.
const ExpectedLabel kLabels[] = {
    {kLeftOf, "Label6", u"地址：", "edtUrl"},
    {kLeftOf, "Label13", u"请求类别：", "edtType"},
    {kLeftOf, "Label10", u"唯一标识：", "edtID"},
    {kLeftOf, "Label5", u"APPKEY：", "edtAppKey"},
    {kLeftOf, "Label9", u"请求参数\n不含签名：", "mmParams"},
    {kLeftOf, "Label12", u"请求报文：", "mmDes"},
    {kLeftOf, "Label11", u"返回参数：", "mmReslut"},
    {kLeftOf, "Label8", u"地址：", "Edit2"},
    {kLeftOf, "Label14", u"请求类别：", "Edit3"},
    {kLeftOf, "Label18", u"请求方法：", "edtMethod"},
    {kLeftOf, "Label15", u"请求参数：", "Memo2"},
    {kLeftOf, "Label16", u"请求报文：", "Memo3"},
    {kLeftOf, "Label17", u"返回参数：", "Memo4"},
    {kLeftOf, "Label19", u"解析结果：", "Memo5"},
    {kLeftOf, "Label20", u"DLL路径：", "Edit4"},
    {kLeftOf, "Label21", u"请求方法：", "Edit5"},
    {kLeftOf, "Label22", u"请求DATA：", "Memo6"},
    {kLeftOf, "Label23", u"请求CONFIG：", "Memo7"},
    {kLeftOf, "Label24", u"返回结果：", "Memo8"},
    {kLeftOf, "lbl1", u"DLL路径：", "edt1"},
    {kLeftOf, "Label29", u"EXE组件地址：", "edtExeIp"},
    {kRightOf, "Label30", u"*http：//IP:端口", "edtExeIp"},
    {kLeftOf, "lbl3", u"WEB服务URL：", "edturlp"},
    {kRightOf, "Label33", u"*http：//IP:端口/服务名", "edturlp"},
    {kLeftOf, "lbl4", u"APPID：", "edtappidp"},
    {kLeftOf, "lbl5", u"APPKEY：", "edtappkeyp"},
    {kLeftOf, "lbl13", u"VERSION：", "edtverp"},
    {kLeftOf, "lbl14", u"TYPE：", "edtTypep"},
    {kLeftOf, "lbl15", u"DEPTCODE：", "edtdeptp"},
    {kLeftOf, "lbl16", u"REGION：", "edtregionp"},
    {kLeftOf, "lbl6", u"NOISE：", "edtNoisep"},
    {kAbove, "Label28", u"初始化配置请求参数：", "mmoInit"},
    {kAbove, "Label31", u"初始化配置结果：", "Memo10"},
    {kLeftOf, "lbl8", u"请求API\n方法:", "edt2"},
    {kRightOf, "Label27", u"请按需填API方法", "edt2"},
    {kLeftOf, "Label26", u"DATA\n明文：", "mmodatap"},
    {kRightOf, "Label25", u"请按需填API参数", "mmodatap"},
    {kLeftOf, "lbl9", u"DATA\n密文：", "mmodatamp"},
    {kLeftOf, "Label32", u"最终请求\n参数：", "mmoRequest"},
    {kLeftOf, "lbl10", u"返回结果\n密文：", "mmortnp"},
    {kLeftOf, "lbl11", u"返回结果\n明文：", "mmo1"},
    {kAbove, "Label34", u"MD5加密原数据：", "RichEdit1"},
    {kAbove, "Label35", u"MD5加密结果：", "RichEdit2"},
    {kLeftOf, "Label1", u"DLL路径：", "Edit1"},
    {kLeftOf, "Label36", u"APPID：", "edtappid"},
    {kLeftOf, "Label37", u"APPKEY：", "edtKey"},
    {kLeftOf, "Label38", u"VERSION：", "edtVersion"},
    {kLeftOf, "Label39", u"TYPE：", "edtType1"},
    {kLeftOf, "Label40", u"DEPTCODE：", "edtDept"},
    {kLeftOf, "Label41", u"REGION：", "edtRgn"},
    {kLeftOf, "Label42", u"NOISE：", "edtNois"},
    {kLeftOf, "Label44", u"请求API:", "Edit7"},
    {kAbove, "Label3", u"请求参数", "Memo11"},
    {kAbove, "Label43", u"DATA密文：", "Memo12"},
    {kLeftOf, "Label2", u"请求报文", "Memo1"},
    {kLeftOf, "Label4", u"返回参数", "mmOut"},
};

// Strict comparisons, so rectangles that only share an edge count as apart: one ending at 10 and
// one starting at 10 do not overlap.
bool Overlap(const Rect& a, const Rect& b) {
    return a.left < b.right() && b.left < a.right() && a.top < b.bottom() && b.top < a.bottom();
}

// Prints a place in the column order of the tables, so a failure can be compared with its row
// directly.
std::string Show(const Rect& r) {
    return "{" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.width) + ", " + std::to_string(r.height) + "}";
}

// Sizes added to the design size: a pixel each way, odd amounts, double, and very large.
const std::pair<int, int> kGrowths[] = {{1, 0},    {0, 1},      {1, 1},       {7, 3},    {333, 17},
                                        {13, 401}, {1056, 607}, {2999, 1601}, {5000, 0}, {0, 5000}};

}  // namespace

TEST(FormTest, EveryControlOfTheOldWindowWithItsKindPagePlaceTextAndState) {
    const pages::Form& form = DemoForm();
    // Goes from the table to the form, so it finds what is absent or different. Controls the form
    // has beyond the tables are caught by the caption test.
    for (const Expected& e : kControls) {
        SCOPED_TRACE(e.name);
        const Control* c = form.Find(e.name);
        // Fatal, because every check below reads through the pointer; a missing name therefore
        // ends the test at that row.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, e.kind);
        EXPECT_EQ(c->page, e.page);
        EXPECT_EQ(c->place, e.place) << Show(c->place);
        // Texts are compared as UTF-8 so that a failure prints readable characters.
        EXPECT_EQ(platform::ToUtf8(c->text), platform::ToUtf8(e.text));
        EXPECT_EQ(c->masked, (e.state & kMasked) != 0);
        EXPECT_EQ(c->readOnly, (e.state & kReadOnly) != 0);
        // The form stores enabled and visible while the table marks the exceptions, so these two
        // compare with the bit being clear.
        EXPECT_EQ(c->enabled, (e.state & kDisabled) == 0);
        EXPECT_EQ(c->visible, (e.state & kHidden) == 0);
        EXPECT_EQ(c->flatBorder, (e.state & kFlat) != 0);
        EXPECT_EQ(platform::ToUtf8(c->hint), platform::ToUtf8(e.hint));
    }
    // The font is a matter of this one button, so it is checked here and has no column in the
    // table.
    const Control* md5 = form.Find("Button22");
    ASSERT_NE(md5, nullptr);
    EXPECT_EQ(platform::ToUtf8(md5->fontFace), "微软雅黑");
    EXPECT_EQ(md5->fontPixels, 14);
    EXPECT_FALSE(form.Find("Memo13")->scrollBars);
    // Base64 and JSON need I and l told apart; the install location and the MD5 source do not.
    for (const Control& c : form.controls) {
        // Only boxes of several lines are held to the rule; edits and the rest are skipped.
        if (c.kind != K::Memo && c.kind != K::RichEdit) continue;
        const bool plain = c.name == "Memo13" || c.name == "RichEdit1";
        // Checks both directions: the two plain boxes must not be fixed pitch, and every other one
        // must be.
        EXPECT_EQ(c.fixedPitch, !plain) << c.name;
    }
}

TEST(FormTest, CaptionsSitBesideTheControlTheyName) {
    const pages::Form& form = DemoForm();
    for (const ExpectedLabel& e : kLabels) {
        SCOPED_TRACE(e.name);
        const Control* label = form.Find(e.name);
        const Control* buddy = form.Find(e.buddy);
        ASSERT_NE(label, nullptr);
        ASSERT_NE(buddy, nullptr);
        EXPECT_EQ(label->kind, K::Label);
        // The places compared below are relative to a page, so they mean something only when both
        // are on the same one.
        EXPECT_EQ(label->page, buddy->page);
        EXPECT_EQ(label->buddy, e.buddy);
        EXPECT_EQ(platform::ToUtf8(label->text), platform::ToUtf8(e.text));
        const Rect& at = label->place;
        const Rect& of = buddy->place;
        // A caption on the left is placed from its right edge, so a long text could push its start
        // off the page.
        EXPECT_GE(at.left, 0);
        EXPECT_GT(at.width, 0);
        switch (e.side) {
            case kLeftOf:
                // Three pixels of gap: edtUrl starts at 81, so its caption has to end at 78.
                EXPECT_EQ(at.right(), of.left - 3) << Show(at);
                // Without right alignment a text narrower than its label would stand away from the
                // control.
                EXPECT_TRUE(label->alignRight);
                // Level with the control: centred beside one line, at its top beside a box.
                EXPECT_GE(at.top, of.top) << Show(at);
                // The four pixels leave room for centring a line of text beside an edit, and still
                // keep the caption at the top of a tall memo.
                EXPECT_LE(at.top, of.top + 4) << Show(at);
                break;
            case kAbove:
                EXPECT_EQ(at.left, of.left);
                // Two pixels of gap: mmoInit starts at 320, so the caption above it ends at 318.
                EXPECT_EQ(at.bottom(), of.top - 2) << Show(at);
                break;
            case kRightOf:
                // Six pixels of gap: edtExeIp covers 91 to 364, so the remark after it starts at
                // 370.
                EXPECT_EQ(at.left, of.right() + 6);
                EXPECT_GE(at.top, of.top);
                EXPECT_LE(at.top, of.top + 4);
                break;
        }
    }
    // Nothing else: each control of the form is one of the old window's, the status bar's, the
    // exchange record page's or the library pages' isolation boxes.
    std::set<std::string> known = {"StatusBar1", "btnCancel", "chkIsolateIndustry",
                                   "chkIsolateInternal"};
    // Controls of the record page are accepted whatever they are called; only their uniqueness is
    // checked here.
    for (const Control& c : form.controls) {
        if (c.page == pages::kRecordPage) known.insert(c.name);
    }
    for (const Expected& e : kControls) known.insert(e.name);
    for (const ExpectedLabel& e : kLabels) known.insert(e.name);
    std::set<std::string> names;
    for (const Control& c : form.controls) {
        // The reverse of the lookups above: a control added to the form fails here until it is
        // entered in a table or in the set.
        EXPECT_TRUE(known.count(c.name)) << "new control " << c.name;
        // Lookups go by name and give one control, so a second one of the same name would
        // otherwise go unnoticed.
        EXPECT_TRUE(names.insert(c.name).second) << "twice: " << c.name;
    }
}

TEST(FormTest, PagesWithTheirCaptionsTwoTabsHiddenAndTheExchangePageInFront) {
    const pages::Form& form = DemoForm();
    EXPECT_EQ(form.name, "frmDemo");
    EXPECT_EQ(platform::ToUtf8(form.caption), "模拟业务系统与客户端组件交换DEMO");
    EXPECT_EQ(form.pageAreaWidth, 1056);
    EXPECT_EQ(form.pageAreaHeight, 607);
    struct {
        const char* page;
        const char* caption;
        bool tabShown;
    } pages[] = {
        {"TabSheet2", "调用客户端EXE", false}, {"TabSheet3", "客户端EXE测试", false},
        {"TabSheet4", "调用EXE内部DLL", true}, {"tsprintimg", "模拟EXE交互", true},
        {"TabSheet5", "附属工具", true},       {"TabSheet1", "调用行业DLL", true},
        // The exchange record, after the form's own pages.
        {"TabSheet6", "通信记录", true},
    };
    // Fatal, since the loop indexes both lists up to the length of this one.
    ASSERT_EQ(form.pages.size(), std::size(pages));
    // Order counts, because a control refers to its page by index. The names do not follow it:
    // TabSheet1 is the sixth page.
    for (size_t i = 0; i < std::size(pages); ++i) {
        EXPECT_EQ(form.pages[i].name, pages[i].page);
        EXPECT_EQ(platform::ToUtf8(form.pages[i].caption), pages[i].caption) << i;
        EXPECT_EQ(form.pages[i].tabVisible, pages[i].tabShown) << pages[i].page;
    }
    EXPECT_EQ(form.activePage, pages::kExchangePage);
    // Ties the constant to the page it is meant to select; the line before would hold even if both
    // pointed at the wrong page.
    EXPECT_EQ(form.pages[pages::kExchangePage].name, "tsprintimg");
}

TEST(FormTest, StatusBarAndItsCancelButtonBelowThePageArea) {
    const pages::Form& form = DemoForm();
    const Control* bar = form.Find("StatusBar1");
    const Control* cancel = form.Find("btnCancel");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(bar->kind, K::StatusBar);
    EXPECT_EQ(cancel->kind, K::Button);
    EXPECT_EQ(platform::ToUtf8(cancel->text), "取消");
    // Disabled in the description, so a window opens with nothing to cancel.
    EXPECT_FALSE(cancel->enabled);
    EXPECT_EQ(form.clientHeight(), form.pageAreaHeight + form.statusBarHeight);
    for (const auto& [dw, dh] : kGrowths) {
        SCOPED_TRACE(testing::Message() << "+" << dw << " x +" << dh);
        const Rect b = PlaceAt(*bar, dw, dh);
        // The bar moves down with the added height, widens with the added width and keeps its own
        // height. With +7 x +3 its top goes from 607 to 610 and it becomes 7 wider.
        EXPECT_EQ(
            b, (Rect{0, form.pageAreaHeight + dh, form.clientWidth() + dw, form.statusBarHeight}));
        const Rect c = PlaceAt(*cancel, dw, dh);
        EXPECT_EQ(c.width, cancel->place.width);
        EXPECT_EQ(c.height, cancel->place.height);
        // The distance to the window's right edge stays as designed, so the button moves right by
        // exactly dw.
        EXPECT_EQ(form.clientWidth() + dw - c.right(), form.clientWidth() - cancel->place.right());
        // Together with the next line this keeps the button within the bar's height at every size.
        EXPECT_GE(c.top, b.top);
        EXPECT_LE(c.bottom(), b.bottom());
    }
}

TEST(FormTest, GrowingKeepsControlsApartAndInsideTheirPage) {
    const pages::Form& form = DemoForm();
    const auto& controls = form.controls;
    for (const auto& [dw, dh] : kGrowths) {
        SCOPED_TRACE(testing::Message() << "+" << dw << " x +" << dh);
        for (size_t i = 0; i < controls.size(); ++i) {
            const Control& a = controls[i];
            // The bar and its button lie outside the page area, so the limits below do not apply
            // to them.
            if (a.page == pages::kWindowLevel) continue;
            const Rect at = PlaceAt(a, dw, dh);
            // Inside the grown page area when it was inside the design one.
            if (a.place.right() <= form.pageAreaWidth) {
                EXPECT_LE(at.right(), form.pageAreaWidth + dw) << a.name;
            }
            if (a.place.bottom() <= form.pageAreaHeight) {
                EXPECT_LE(at.bottom(), form.pageAreaHeight + dh) << a.name;
            }
            // Starting after i visits each pair once and skips a control paired with itself.
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const Control& b = controls[j];
                // Pairs that overlap by design are left out, as are controls on different pages.
                // Edit4 reaches from 67 to 356 and Button14 starts at 352, so those two overlap
                // before any growth.
                if (b.page != a.page || Overlap(a.place, b.place)) continue;
                const Rect bt = PlaceAt(b, dw, dh);
                EXPECT_FALSE(Overlap(at, bt))
                    << a.name << " " << Show(at) << " and " << b.name << " " << Show(bt);
            }
        }
    }
}

TEST(FormTest, BoxesGrowBothWaysEditsInWidthTheRestKeepTheirSize) {
    for (const Control& c : DemoForm().controls) {
        // The status bar has its own rule, to take the full width, which the default case below
        // would contradict.
        if (c.page == pages::kWindowLevel) continue;
        SCOPED_TRACE(c.name);
        // Doubling the window about doubles every box.
        const Rect twice = PlaceAt(c, 1056, 607);
        switch (c.kind) {
            case K::Memo:
            case K::RichEdit:
            case K::List:
                // One pixel of tolerance for rounding.
                EXPECT_NEAR(twice.width, 2 * c.place.width, 1);
                EXPECT_NEAR(twice.height, 2 * c.place.height, 1);
                break;
            case K::Edit:
                EXPECT_NEAR(twice.width, 2 * c.place.width, 1);
                // An edit holds one line, so extra height would be of no use to it: edtUrl goes
                // from 190 by 21 to about 380 by 21.
                EXPECT_EQ(twice.height, c.place.height);
                break;
            default:
                // Buttons, labels and check boxes keep their size exactly. They may still move,
                // which is not looked at here.
                EXPECT_EQ(twice.width, c.place.width);
                EXPECT_EQ(twice.height, c.place.height);
        }
    }
}

TEST(FormTest, PlaceAtNeverGoesBelowTheDesignPlace) {
    // Each direction is limited by itself: {-5000, 10} has to give the same place as {0, 10}, so a
    // window that is too narrow still uses its extra height.
    const std::pair<int, int> shrinks[] = {{0, 0}, {-1, 0}, {0, -1}, {-500, -300}, {-5000, 10}};
    for (const Control& c : DemoForm().controls) {
        SCOPED_TRACE(c.name);
        for (const auto& [dw, dh] : shrinks) {
            const Rect at = PlaceAt(c, dw, dh);
            EXPECT_EQ(at, PlaceAt(c, std::max(dw, 0), std::max(dh, 0))) << dw << " x " << dh;
        }
        // By the checks above, -1 in both directions equals no growth at all, so this also proves
        // that PlaceAt returns the design place unchanged at the design size.
        EXPECT_EQ(PlaceAt(c, -1, -1), c.place);
        for (const auto& [dw, dh] : kGrowths) {
            const Rect at = PlaceAt(c, dw, dh);
            // Growing may move a control right or down and make it larger, but not the reverse in
            // any of the sizes tried, and this includes the bar and its button.
            EXPECT_GE(at.left, c.place.left);
            EXPECT_GE(at.top, c.place.top);
            EXPECT_GE(at.width, c.place.width);
            EXPECT_GE(at.height, c.place.height);
        }
    }
}
