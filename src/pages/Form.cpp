/*
 * Builds the window description once and works out where a control stands when the window is
 * larger. DemoForm creates a static form on first use; MakeDemoForm runs one function per page,
 * and these add controls through a shared Builder that stamps them with the current page and a
 * growth rule. Order matters: a label takes its place from a control already in the form, and a
 * reference to a control holds only until the next one is added. PlaceAt later combines a
 * control's design place with its growth shares and leaves the form unchanged.
 */
#include "pages/Form.h"

#include <algorithm>

#include "pages/PageTexts.h"

namespace pages {
namespace {

// Width and height of the page area, and also the divisors in Proportional, so changing them
// changes how every proportionally placed control grows. With the status bar below, the client
// area is 1056 by 631.
constexpr int kDesignWidth = 1056;
constexpr int kDesignHeight = 607;
constexpr int kStatusBarHeight = 24;
// Tahoma 8 pt at 96 dots per inch: one line of a caption.
constexpr int kLineHeight = 13;

// A label's text, so its lines are joined by a bare "\n", the character CaptionWidth and
// CaptionHeight look for. Its place in ExchangePage is written out by hand: eight lines of 13
// pixels make the 104 there, and another line here needs a taller place.
constexpr char16_t kUsageGuide[] =
    u"使用流程\n"
    u"1、选择DLL路径\n"
    u"2、填写相应信息，点击[生成初始化配置],\n"
    u"如医疗、高校行业不勾选是否使用区划单位\n"
    u"3、填写data明文\n"
    u"4、点击[base64加密]data\n"
    u"5、点击[调用请求]，获得返回结果\n"
    u"6、点击[base64解密]返回结果";

// The member name "random" is split over two lines; the handlers join the lines again.
constexpr char16_t kSampleRequestData[] =
    u"{\"billBatchCode\":\"43090119\",\"billNo\":\"0000018477\",\"r\r\n"
    u"andom\":\"90792a\"}\r\n";

// The breaks fall between JSON tokens, where white space is allowed, so this text parses without
// joining its lines. They are CR LF pairs because that is what a memo gives back.
constexpr char16_t kSampleBusinessData[] =
    u"{\"billBatchCode\": \"00060119\",\"billNo\": \r\n"
    u"\"0001325088\",\"pBillBatchCode\": \"0500100\",\"pBillNo\": \r\n"
    u"\"1800015186\",\"placeCode\": \"001\",\"busDateTime\": \r\n"
    u"\"20200106172700000\",\"operator\": \"经办人\"}";

// Captions are sized from their characters rather than measured, generously enough for the form's
// font: a wide (CJK) character takes 12 pixels, any other 7.
int CaptionWidth(TextView text) {
    int widest = 0;
    // Four pixels of slack per line, so even an empty caption has a width. "地址：" gives 4 + 3 * 12
    // = 40, since the full-width colon counts as wide, and "APPKEY：" gives 4 + 6 * 7 + 12 = 58.
    int line = 4;
    for (char16_t c : text) {
        if (c == u'\n') {
            widest = std::max(widest, line);
            line = 4;
        } else {
            line += c >= 0x2E80 ? 12 : 7;
        }
    }
    // The last line has no break after it, so it has not been compared yet.
    return std::max(widest, line);
}

int CaptionHeight(TextView text) {
    // Breaks separate lines, so one break means two lines and 26 pixels; an empty text still takes
    // one line.
    return kLineHeight * static_cast<int>(1 + std::count(text.begin(), text.end(), u'\n'));
}

// Everything grows in proportion to where it stands: a control's edges move by the share of the
// added size that lies before them, so controls that do not overlap at the design size never
// overlap when the window grows. Boxes grow both ways, single-line edits in width only; buttons,
// labels and check boxes keep their size.
Follow Proportional(const Rect& at, bool growWidth, bool growHeight) {
    // Shares are fractions of the design size. An edit at left 81 and 190 wide gets 81/1056 and
    // 190/1056, so a window 1056 pixels wider puts its left edge at 162 and its right edge, once
    // 271, at 542. Shares not set here stay 0, which keeps that length fixed.
    Follow f;
    f.left = double(at.left) / kDesignWidth;
    f.top = double(at.top) / kDesignHeight;
    if (growWidth) f.width = double(at.width) / kDesignWidth;
    if (growHeight) f.height = double(at.height) / kDesignHeight;
    return f;
}

// Appends controls to a form it does not own; the form must outlive it. The add functions return
// the new control so that a caller can adjust fields that have no parameter, such as masked or
// enabled.
class Builder {
  public:
    explicit Builder(Form& form) : form_(form) {}
    // Stays in force for every control added until the next call, labels included.
    void page(int position) { page_ = position; }

    // The one place where controls are appended; the other functions end up here. Follow and
    // fixedPitch are defaults by kind, which a caller may override through the returned reference.
    Control& add(Kind kind, const char* name, Rect at, TextView text = u"") {
        Control c;
        c.kind = kind;
        c.name = name;
        c.page = page_;
        c.place = at;
        c.text = Text(text);
        const bool box = kind == Kind::Memo || kind == Kind::RichEdit || kind == Kind::List;
        c.follow = Proportional(at, box || kind == Kind::Edit, box);
        c.fixedPitch = kind == Kind::Memo;
        // Growing the vector can move its elements, so references returned by earlier calls must
        // not be used after this.
        form_.controls.push_back(std::move(c));
        return form_.controls.back();
    }
    Control& edit(const char* name, Rect at, TextView text = u"") {
        return add(Kind::Edit, name, at, text);
    }
    Control& memo(const char* name, Rect at, TextView text = u"") {
        return add(Kind::Memo, name, at, text);
    }
    Control& button(const char* name, TextView caption, Rect at) {
        return add(Kind::Button, name, at, caption);
    }
    Control& checkBox(const char* name, TextView caption, Rect at) {
        return add(Kind::CheckBox, name, at, caption);
    }
    Control& label(const char* name, TextView text, Rect at) {
        return add(Kind::Label, name, at, text);
    }

    // A caption left of its control: centred beside a one-line control, at the top beside a box.
    Control& labelLeft(const char* name, TextView text, const char* buddy) {
        const Control& of = find(buddy);
        const int width = CaptionWidth(text);
        const int height = CaptionHeight(text);
        const Rect at = of.place;
        // The label ends 3 pixels before its control. Where the caption needs more room than there
        // is, the left edge stops at 0 and the label gets narrower instead of covering the
        // control: "请求API:" asks for 56 pixels, but Edit7 starts at 51, which leaves 48.
        const int left = std::max(0, at.left - 3 - width);
        // Heights up to 29 count as one line. An edit at top 24, 21 high, centres a 13 pixel
        // caption at 24 + 8 / 2 = 28. The two-line caption of edt2 is 26 high and does not fit
        // into 21, so it starts at 10 + 2 = 12.
        const int top = at.height <= 29 && height < at.height
                            ? at.top + (at.height - height) / 2
                            : at.top + 2;
        Control& c = attach(name, text, {left, top, at.left - 3 - left, height}, of);
        c.alignRight = true;
        return c;
    }
    Control& labelAbove(const char* name, TextView text, const char* buddy) {
        const Control& of = find(buddy);
        const int height = CaptionHeight(text);
        const Rect at = of.place;
        // Leaves 2 pixels between caption and control: for mmoInit at 320 the label starts at 320
        // - 13 - 2 = 305. A control close to the top of the page gets its label at 0.
        return attach(name, text,
                      {at.left, std::max(0, at.top - height - 2), CaptionWidth(text), height}, of);
    }
    // A hint right of its control, moving with the control's right edge.
    Control& hintRight(const char* name, TextView text, const char* buddy) {
        const Control& of = find(buddy);
        const int height = CaptionHeight(text);
        const Rect at = of.place;
        const int top =
            at.height <= 29 ? at.top + std::max(0, (at.height - height) / 2) : at.top + 2;
        // PlaceAt forms the same sum for the control's right edge, so both round alike and the gap
        // of 6 pixels stays as the control widens. It is taken before attach, which may invalidate
        // the reference.
        const double rightEdge = of.follow.left + of.follow.width;
        Control& c = attach(name, text, {at.right() + 6, top, CaptionWidth(text), height}, of);
        c.follow.left = rightEdge;
        return c;
    }

  private:
    // The name must belong to a control added earlier, on whatever page, because the result is
    // dereferenced without a check. Add the control first, then its label.
    const Control& find(const char* name) const {
        const Control* c = form_.Find(name);
        return *c;
    }
    Control& attach(const char* name, TextView text, Rect at, const Control& of) {
        // Copied before label() appends to the vector, since that can move the control the
        // reference points to.
        const Follow buddyFollow = of.follow;
        const std::string buddyName = of.name;
        Control& c = label(name, text, at);
        c.buddy = buddyName;
        // Replaces the shares add() derived from the label's own place. With those, a label at 38
        // and its edit at 81 would drift apart as the window grows; with the edit's shares they
        // move by the same amount.
        c.follow = {buddyFollow.left, buddyFollow.top, 0, 0};
        return c;
    }

    Form& form_;
    int page_ = kWindowLevel;
};

// Places of edits, boxes and buttons are literal design pixels within the page. Label places are
// derived, so moving a control here takes its label along.
void ServicePage(Builder& b) {
    b.page(kServicePage);
    b.edit("edtUrl", {81, 24, 190, 21});
    b.labelLeft("Label6", u"地址：", "edtUrl");
    b.edit("edtType", {328, 28, 89, 21}, u"extend").readOnly = true;
    b.labelLeft("Label13", u"请求类别：", "edtType");
    b.edit("edtID", {80, 55, 289, 21});
    b.labelLeft("Label10", u"唯一标识：", "edtID");
    b.button("Button5", u"生成", {370, 53, 33, 25});
    b.edit("edtAppKey", {78, 82, 291, 21}).masked = true;
    b.labelLeft("Label5", u"APPKEY：", "edtAppKey");
    b.button("Button4", u"模拟从EXE调用行业接口", {448, 79, 153, 25});
    b.button("Button6", u"解码返回结果", {777, 79, 75, 25});
    b.memo("mmParams", {80, 109, 285, 331});
    b.labelLeft("Label9", u"请求参数\n不含签名：", "mmParams");
    b.button("Button9", u"生成报文", {370, 147, 75, 25});
    b.memo("mmDes", {448, 110, 270, 331});
    b.labelLeft("Label12", u"请求报文：", "mmDes");
    b.memo("mmReslut", {777, 110, 308, 331});
    b.labelLeft("Label11", u"返回参数：", "mmReslut");
}

void ServiceTestPage(Builder& b) {
    b.page(kServiceTestPage);
    // Default text and hint are the same, so clearing the field still shows the address, greyed.
    b.edit("Edit2", {82, 28, 185, 21}, u"http://127.0.0.1:13526").hint = u"http://127.0.0.1:13526";
    b.labelLeft("Label8", u"地址：", "Edit2");
    b.button("Button12", u"测试EXE打印", {426, 26, 153, 25});
    b.edit("Edit3", {82, 55, 89, 21}, u"print");
    b.labelLeft("Label14", u"请求类别：", "Edit3");
    b.edit("edtMethod", {82, 82, 187, 21});
    b.labelLeft("Label18", u"请求方法：", "edtMethod");
    b.button("Button7", u"生成报文", {65, 110, 89, 25});
    b.button("Button10", u"测试EXE", {196, 110, 153, 25});
    b.memo("Memo2", {65, 141, 284, 331});
    b.labelLeft("Label15", u"请求参数：", "Memo2");
    b.memo("Memo3", {434, 69, 284, 377});
    b.labelLeft("Label16", u"请求报文：", "Memo3");
    b.button("Button11", u"解码返回结果", {777, 38, 75, 25});
    b.memo("Memo4", {777, 69, 308, 180});
    b.labelLeft("Label17", u"返回参数：", "Memo4");
    b.memo("Memo5", {777, 272, 308, 180});
    b.labelLeft("Label19", u"解析结果：", "Memo5");
}

// The click handlers reach these controls by name, so a renamed control must be renamed there too.
// Memo8 receives the result of Button13 and Button16 alike, and Button15 reads it to fill Memo9.
void InternalPage(Builder& b) {
    b.page(kInternalPage);
    b.edit("Edit4", {67, 16, 289, 21});
    b.labelLeft("Label20", u"DLL路径：", "Edit4");
    b.button("Button14", u"选择", {352, 14, 57, 25});
    b.edit("Edit5", {67, 43, 187, 21});
    b.labelLeft("Label21", u"请求方法：", "Edit5");
    b.memo("Memo6", {79, 70, 296, 132});
    b.labelLeft("Label22", u"请求DATA：", "Memo6");
    b.button("Button13", u"调用打印", {410, 67, 105, 25});
    b.button("Button16", u"调用打印预览", {410, 115, 105, 25});
    b.checkBox("chkIsolateInternal", texts::kIsolateLibraries, {410, 147, 105, 21});
    b.button("Button17", u"Button17", {440, 176, 75, 25});
    b.memo("Memo7", {85, 208, 296, 132});
    b.labelLeft("Label23", u"请求CONFIG：", "Memo7");
    b.memo("Memo8", {623, 69, 296, 132});
    b.labelLeft("Label24", u"返回结果：", "Memo8");
    b.button("Button15", u"解析值", {632, 216, 75, 25});
    b.edit("Edit6", {629, 260, 121, 21});
    b.memo("Memo9", {633, 311, 290, 132});
}

void ExchangePage(Builder& b) {
    b.page(kExchangePage);
    // Left half.
    b.edit("edt1", {91, 5, 289, 21},
           u"C:\\Program Files (x86)\\Quillmark\\Assistant\\comp\\common\\external\\Vantrel.dll");
    b.labelLeft("lbl1", u"DLL路径：", "edt1");
    b.button("btn1", u"选择", {386, 4, 57, 25});
    b.edit("edtExeIp", {91, 42, 273, 21}, u"http://127.0.0.1:13526");
    b.labelLeft("Label29", u"EXE组件地址：", "edtExeIp");
    b.hintRight("Label30", u"*http：//IP:端口", "edtExeIp");
    b.edit("edturlp", {91, 73, 273, 21});
    b.labelLeft("lbl3", u"WEB服务URL：", "edturlp");
    b.hintRight("Label33", u"*http：//IP:端口/服务名", "edturlp");
    b.edit("edtappidp", {91, 103, 273, 21});
    b.labelLeft("lbl4", u"APPID：", "edtappidp");
    b.edit("edtappkeyp", {91, 129, 273, 21}).masked = true;
    b.labelLeft("lbl5", u"APPKEY：", "edtappkeyp");
    b.edit("edtverp", {91, 157, 110, 21}, u"1.0");
    b.labelLeft("lbl13", u"VERSION：", "edtverp");
    b.edit("edtTypep", {262, 157, 102, 21}, u"medical");
    b.labelLeft("lbl14", u"TYPE：", "edtTypep");
    b.checkBox("chk1", u"是否使用区划单位", {91, 185, 134, 21});
    // Only the initial state is described here; this field and edtregionp start out disabled.
    b.edit("edtdeptp", {91, 208, 110, 21}).enabled = false;
    b.labelLeft("lbl15", u"DEPTCODE：", "edtdeptp");
    b.edit("edtregionp", {262, 206, 102, 21}).enabled = false;
    b.labelLeft("lbl16", u"REGION：", "edtregionp");
    b.button("btn3", u"0、生成初始化配置", {91, 233, 125, 29});
    b.checkBox("chk2", u"打印是否显示预览", {222, 238, 129, 21});
    b.edit("edtNoisep", {91, 265, 290, 21}, u"123456");
    b.labelLeft("lbl6", u"NOISE：", "edtNoisep");
    b.button("Button18", u"生成", {384, 263, 49, 29});
    b.memo("mmoInit", {3, 320, 289, 165});
    b.labelAbove("Label28", u"初始化配置请求参数：", "mmoInit");
    b.label("lbl12", kUsageGuide, {306, 323, 228, 104});
    b.memo("Memo10", {0, 503, 292, 72});
    b.labelAbove("Label31", u"初始化配置结果：", "Memo10");
    b.button("btn4", u"参数加密", {340, 503, 183, 25}).visible = false;
    b.button("Button21", u"解码", {296, 552, 55, 25});

    // Right half.
    b.edit("edt2", {635, 10, 290, 21}, u"printElectBill");
    b.labelLeft("lbl8", u"请求API\n方法:", "edt2");
    b.hintRight("Label27", u"请按需填API方法", "edt2");
    b.memo("mmodatap", {635, 37, 296, 74}, kSampleRequestData).flatBorder = true;
    b.labelLeft("Label26", u"DATA\n明文：", "mmodatap");
    b.hintRight("Label25", u"请按需填API参数", "mmodatap");
    b.button("Button20", u"格式化JSON", {935, 70, 75, 25});
    b.button("Button19", u"1、生成请求参数", {635, 117, 183, 25});
    b.memo("mmodatamp", {635, 148, 296, 95});
    b.labelLeft("lbl9", u"DATA\n密文：", "mmodatamp");
    b.button("btn5", u"2、调用请求", {635, 249, 184, 27});
    b.memo("mmoRequest", {633, 275, 296, 80});
    b.labelLeft("Label32", u"最终请求\n参数：", "mmoRequest");
    b.memo("mmortnp", {634, 377, 296, 61});
    b.labelLeft("lbl10", u"返回结果\n密文：", "mmortnp");
    b.button("btn6", u"3、base64解密", {634, 444, 184, 25});
    b.memo("mmo1", {634, 475, 296, 74});
    b.labelLeft("lbl11", u"返回结果\n明文：", "mmo1");
}

void ToolsPage(Builder& b) {
    b.page(kToolsPage);
    // The reference is used before labelAbove adds the next control, which could invalidate it.
    // Keep this order when setting further fields.
    Control& source = b.add(Kind::RichEdit, "RichEdit1", {3, 26, 406, 105});
    source.fixedPitch = false;
    b.labelAbove("Label34", u"MD5加密原数据：", "RichEdit1");
    Control& md5 = b.button("Button22", u"MD5加密", {422, 43, 80, 56});
    md5.fontFace = u"微软雅黑";
    md5.fontPixels = 14;
    // Set by hand because add() gives a fixed pitch to memos but not to rich edits.
    b.add(Kind::RichEdit, "RichEdit2", {511, 26, 537, 105}).fixedPitch = true;
    b.labelAbove("Label35", u"MD5加密结果：", "RichEdit2");
    b.button("Button25", u"读取exe路径", {264, 192, 75, 25});
    // The reverse case: a memo that gives up the fixed pitch and the scroll bars it would have by
    // default.
    Control& location = b.memo("Memo13", {376, 152, 489, 137});
    location.scrollBars = false;
    location.fixedPitch = false;
}

// The numbered captions follow the data: Button8 turns Memo11 and the fields above it into Memo12,
// Button23 encodes that into Memo1, Button1 sends Memo1 to the library and shows the reply in
// mmOut, and Button3 decodes mmOut in place.
void IndustryPage(Builder& b) {
    b.page(kIndustryPage);
    b.edit("Edit1", {64, 16, 289, 21},
           u"C:\\Program Files (x86)\\Quillmark\\Assistant\\comp\\common\\extend\\Vantrel.dll");
    b.labelLeft("Label1", u"DLL路径：", "Edit1");
    b.button("Button2", u"0、选择", {352, 14, 57, 25});
    b.button("Button1", u"3、调用DLL", {474, 18, 75, 25});
    b.button("btn2", u"btn2", {600, 16, 75, 25}).visible = false;
    b.checkBox("chkIsolateIndustry", texts::kIsolateLibraries, {690, 20, 105, 21});
    b.edit("edtappid", {80, 48, 273, 21});
    b.labelLeft("Label36", u"APPID：", "edtappid");
    b.edit("edtKey", {80, 75, 273, 21}).masked = true;
    b.labelLeft("Label37", u"APPKEY：", "edtKey");
    b.edit("edtVersion", {80, 103, 110, 21}, u"1.0");
    b.labelLeft("Label38", u"VERSION：", "edtVersion");
    b.edit("edtType1", {251, 103, 102, 21}, u"medical");
    b.labelLeft("Label39", u"TYPE：", "edtType1");
    b.edit("edtDept", {80, 130, 110, 21}).enabled = false;
    b.labelLeft("Label40", u"DEPTCODE：", "edtDept");
    b.edit("edtRgn", {251, 128, 102, 21}).enabled = false;
    b.labelLeft("Label41", u"REGION：", "edtRgn");
    b.edit("edtNois", {80, 157, 235, 21}, u"123456");
    b.labelLeft("Label42", u"NOISE：", "edtNois");
    b.button("Button24", u"生成", {321, 155, 49, 29});
    b.checkBox("CheckBox1", u"是否使用区划单位", {80, 177, 134, 21});
    b.edit("Edit7", {51, 220, 246, 21}, u"turnPaperPrint");
    b.labelLeft("Label44", u"请求API:", "Edit7");
    b.button("Button8", u"1、生成报文", {321, 242, 125, 25});
    b.memo("Memo11", {3, 266, 312, 99}, kSampleBusinessData).flatBorder = true;
    b.labelAbove("Label3", u"请求参数", "Memo11");
    b.memo("Memo12", {3, 382, 312, 104});
    b.labelAbove("Label43", u"DATA密文：", "Memo12");
    b.button("Button23", u"2、生成请求格式报文", {321, 409, 126, 25});
    b.memo("Memo1", {474, 49, 239, 429});
    b.labelLeft("Label2", u"请求报文", "Memo1");
    b.button("Button3", u"4、解析报文", {719, 82, 75, 25});
    b.memo("mmOut", {800, 49, 246, 431});
    b.labelLeft("Label4", u"返回参数", "mmOut");
    b.button("Button26", u"Button26", {400, 512, 75, 25});
    b.edit("Edit8", {554, 514, 121, 21});
}

// What went over the wire and into the library: a list of the exchanges, newest first, and one of
// them in detail.
void RecordPage(Builder& b) {
    b.page(kRecordPage);
    // The list grows both ways, and so do the two memos beside it. With 528 pixels of added width
    // its right edge goes from 432 to 648 and theirs start at 666 instead of 444, so the columns
    // stay apart.
    b.add(Kind::List, "lstExchanges", {8, 24, 424, 552});
    b.labelAbove("lblExchanges", u"通信记录（最新的在前）：", "lstExchanges");
    b.checkBox("chkRecordHex", u"十六进制", {444, 4, 80, 21});
    b.button("btnRecordCopy", u"复制为文本", {528, 2, 90, 25});
    b.button("btnRecordSaveRequest", u"保存请求正文", {622, 2, 96, 25});
    b.button("btnRecordSaveReply", u"保存返回正文", {722, 2, 96, 25});
    b.label("lblRecordSaveNote",
            u"记录只在内存中，“保存”才写入文件；\n正文可能含有应用密钥签名的数据。",
            {824, 2, 228, 28});
    // Starts empty, so its place is given outright: sizing by caption would make it 4 pixels wide.
    // As a label it keeps this size when the window grows.
    b.label("lblRecordInfo", u"", {444, 34, 604, 40});
    b.memo("mmoRecordRequest", {444, 92, 604, 222});
    b.labelAbove("lblRecordRequest", u"请求：", "mmoRecordRequest");
    b.memo("mmoRecordReply", {444, 336, 604, 240});
    b.labelAbove("lblRecordReply", u"返回：", "mmoRecordReply");
}

// Below the page control: what the bench is busy with, and the button that cancels it.
void StatusBar(Builder& b) {
    b.page(kWindowLevel);
    Control& bar = b.add(Kind::StatusBar, "StatusBar1",
                         {0, kDesignHeight, kDesignWidth, kStatusBarHeight});
    // Overrides the default, which would not widen a status bar. The top edge takes all of the
    // added height and the width all of the added width, so the bar spans the bottom at any size.
    bar.follow = {0, 1, 1, 0};
    Control& cancel = b.button("btnCancel", u"取消", {kDesignWidth - 64, kDesignHeight + 1, 60,
                                                      kStatusBarHeight - 2});
    cancel.enabled = false;
    // Moves by the full added width and height, which keeps the button 4 pixels from the right
    // edge and inside the bar.
    cancel.follow = {1, 1, 0, 0};
}

Form MakeDemoForm() {
    Form form;
    form.name = "frmDemo";
    form.caption = u"模拟业务系统与客户端组件交换DEMO";
    form.fontFace = u"Tahoma";
    form.fontPoints = 8;
    form.pageAreaWidth = kDesignWidth;
    form.pageAreaHeight = kDesignHeight;
    form.statusBarHeight = kStatusBarHeight;
    form.activePage = kExchangePage;
    // A control's page number is an index into this list, so the order must match PagePosition.
    // The two hidden tabs keep their positions; dropping them would shift the later pages.
    form.pages = {
        {"TabSheet2", u"调用客户端EXE", false}, {"TabSheet3", u"客户端EXE测试", false},
        {"TabSheet4", u"调用EXE内部DLL", true}, {"tsprintimg", u"模拟EXE交互", true},
        {"TabSheet5", u"附属工具", true},       {"TabSheet1", u"调用行业DLL", true},
        {"TabSheet6", u"通信记录", true},
    };
    Builder b(form);
    ServicePage(b);
    ServiceTestPage(b);
    InternalPage(b);
    ExchangePage(b);
    ToolsPage(b);
    IndustryPage(b);
    RecordPage(b);
    StatusBar(b);
    return form;
}

}  // namespace

// Linear search in the order of adding; if a name occurred twice, the first control would be
// found.
const Control* Form::Find(std::string_view name) const {
    for (const Control& c : controls) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

const Form& DemoForm() {
    // Built on the first call, with initialization that is safe across threads, and kept until the
    // program ends, so callers may hold the reference and pointers to its controls.
    static const Form form = MakeDemoForm();
    return form;
}

Rect PlaceAt(const Control& control, int addedWidth, int addedHeight) {
    addedWidth = std::max(addedWidth, 0);
    addedHeight = std::max(addedHeight, 0);
    const Follow& f = control.follow;
    // Edges are rounded, not lengths, so neighbours that touch keep touching.
    auto edge = [](int at, double share, int added) {
        // Adding 0.5 and truncating rounds to nearest only for values that are not negative, one
        // more reason for the clamps above. With nothing added the result is the design edge
        // itself.
        return at + static_cast<int>(share * added + 0.5);
    };
    const Rect& at = control.place;
    const int left = edge(at.left, f.left, addedWidth);
    const int top = edge(at.top, f.top, addedHeight);
    // The right edge carries both shares, and the width follows by subtraction. For mmodatap, from
    // 635 to 931, 100 added pixels move the edges by 60 and 88, to 695 and 1019, so the width goes
    // from 296 to 324. A control with no width share has both edges moved alike and keeps its
    // width.
    const int right = edge(at.right(), f.left + f.width, addedWidth);
    const int bottom = edge(at.bottom(), f.top + f.height, addedHeight);
    return {left, top, right - left, bottom - top};
}

}  // namespace pages
