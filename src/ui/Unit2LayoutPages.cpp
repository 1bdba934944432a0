// The six pages with their controls, captions, defaults, states and places.
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

#include "ui/LayoutKit.h"
#include "ui/Unit2.h"

using namespace ui::layout;

namespace {

// Plain "\n" is enough because this goes into a label, not a memo.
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

// The breaks fall between a colon and its value, where JSON allows white space, so this sample
// stays valid even with its line breaks kept.
constexpr char16_t kSampleBusinessData[] =
    u"{\"billBatchCode\": \"00060119\",\"billNo\": \r\n"
    u"\"0001325088\",\"pBillBatchCode\": \"0500100\",\"pBillNo\": \r\n"
    u"\"1800015186\",\"placeCode\": \"001\",\"busDateTime\": \r\n"
    u"\"20200106172700000\",\"operator\": \"经办人\"}";

// Hides the characters on screen only; ReadText still returns the real text.
void Mask(QLineEdit* edit) { edit->setEchoMode(QLineEdit::Password); }

// A plain one-line box in place of the style's frame, used for the two memos that start with
// sample data.
void FlatBorder(QPlainTextEdit* memo) { memo->setFrameStyle(QFrame::Box | QFrame::Plain); }

}  // namespace

// Builds the page in the order all the builders follow: a control first, then its label, because
// the label is placed from the finished control. Places are x, y, width and height within the
// page. The tab is hidden, yet FormCreate fills the address, the ID and the key here.
void TfrmDemo::BuildServicePage(QWidget* page) {
    edtUrl = Edit(page, "edtUrl", {81, 24, 190, 21});
    LabelLeft(page, "Label6", u"地址：", edtUrl);
    edtType = Edit(page, "edtType", {328, 28, 89, 21}, u"extend");
    // Read-only rather than disabled, so the text can still be selected and copied.
    edtType->setReadOnly(true);
    LabelLeft(page, "Label13", u"请求类别：", edtType);
    edtID = Edit(page, "edtID", {80, 55, 289, 21});
    LabelLeft(page, "Label10", u"唯一标识：", edtID);
    Button5 = Button(page, "Button5", u"生成", {370, 53, 33, 25});
    edtAppKey = Edit(page, "edtAppKey", {78, 82, 291, 21});
    Mask(edtAppKey);
    LabelLeft(page, "Label5", u"APPKEY：", edtAppKey);
    Button4 = Button(page, "Button4", u"模拟从EXE调用行业接口", {448, 79, 153, 25});
    Button6 = Button(page, "Button6", u"解码返回结果", {777, 79, 75, 25});
    mmParams = Memo(page, "mmParams", {80, 109, 285, 331});
    LabelLeft(page, "Label9", u"请求参数\n不含签名：", mmParams);
    Button9 = Button(page, "Button9", u"生成报文", {370, 147, 75, 25});
    mmDes = Memo(page, "mmDes", {448, 110, 270, 331});
    LabelLeft(page, "Label12", u"请求报文：", mmDes);
    mmReslut = Memo(page, "mmReslut", {777, 110, 308, 331});
    LabelLeft(page, "Label11", u"返回参数：", mmReslut);
}

void TfrmDemo::BuildServiceTestPage(QWidget* page) {
    Edit2 = Edit(page, "Edit2", {82, 28, 185, 21}, u"http://127.0.0.1:13526");
    // The field starts with the same text, so the placeholder appears only once it has been
    // emptied.
    Edit2->setPlaceholderText(QStringLiteral("http://127.0.0.1:13526"));
    LabelLeft(page, "Label8", u"地址：", Edit2);
    Button12 = Button(page, "Button12", u"测试EXE打印", {426, 26, 153, 25});
    Edit3 = Edit(page, "Edit3", {82, 55, 89, 21}, u"print");
    LabelLeft(page, "Label14", u"请求类别：", Edit3);
    edtMethod = Edit(page, "edtMethod", {82, 82, 187, 21});
    LabelLeft(page, "Label18", u"请求方法：", edtMethod);
    Button7 = Button(page, "Button7", u"生成报文", {65, 110, 89, 25});
    Button10 = Button(page, "Button10", u"测试EXE", {196, 110, 153, 25});
    Memo2 = Memo(page, "Memo2", {65, 141, 284, 331});
    LabelLeft(page, "Label15", u"请求参数：", Memo2);
    Memo3 = Memo(page, "Memo3", {434, 69, 284, 377});
    LabelLeft(page, "Label16", u"请求报文：", Memo3);
    Button11 = Button(page, "Button11", u"解码返回结果", {777, 38, 75, 25});
    Memo4 = Memo(page, "Memo4", {777, 69, 308, 180});
    LabelLeft(page, "Label17", u"返回参数：", Memo4);
    Memo5 = Memo(page, "Memo5", {777, 272, 308, 180});
    LabelLeft(page, "Label19", u"解析结果：", Memo5);
}

// Button13Click needs only the path in Edit4 and the data in Memo6; Button16Click also takes the
// export name from Edit5 and the configuration from Memo7.
void TfrmDemo::BuildInternalPage(QWidget* page) {
    Edit4 = Edit(page, "Edit4", {67, 16, 289, 21});
    LabelLeft(page, "Label20", u"DLL路径：", Edit4);
    Button14 = Button(page, "Button14", u"选择", {352, 14, 57, 25});
    Edit5 = Edit(page, "Edit5", {67, 43, 187, 21});
    LabelLeft(page, "Label21", u"请求方法：", Edit5);
    Memo6 = Memo(page, "Memo6", {79, 70, 296, 132});
    LabelLeft(page, "Label22", u"请求DATA：", Memo6);
    Button13 = Button(page, "Button13", u"调用打印", {410, 67, 105, 25});
    Button16 = Button(page, "Button16", u"调用打印预览", {410, 115, 105, 25});
    Button17 = Button(page, "Button17", u"Button17", {440, 176, 75, 25});
    Memo7 = Memo(page, "Memo7", {85, 208, 296, 132});
    LabelLeft(page, "Label23", u"请求CONFIG：", Memo7);
    // Both library calls put their result here, and Button15Click reads it from here, so a result
    // pasted by hand can be parsed too.
    Memo8 = Memo(page, "Memo8", {623, 69, 296, 132});
    LabelLeft(page, "Label24", u"返回结果：", Memo8);
    Button15 = Button(page, "Button15", u"解析值", {632, 216, 75, 25});
    Edit6 = Edit(page, "Edit6", {629, 260, 121, 21});
    Memo9 = Memo(page, "Memo9", {633, 311, 290, 132});
}

// The left half holds the settings and the init request, the right half the method request and its
// reply. Both requests read the same ID, key, version, noise and region fields, so a change on the
// left also affects the next request built on the right.
void TfrmDemo::BuildExchangePage(QWidget* page) {
    // Left half.
    edt1 =
        Edit(page, "edt1", {91, 5, 289, 21},
             u"C:\\Program Files (x86)\\Quillmark\\Assistant\\comp\\common\\external\\Vantrel.dll");
    LabelLeft(page, "lbl1", u"DLL路径：", edt1);
    btn1 = Button(page, "btn1", u"选择", {386, 4, 57, 25});
    // The handlers append "/extend" to this text, so a slash at its end would be doubled.
    edtExeIp = Edit(page, "edtExeIp", {91, 42, 273, 21}, u"http://127.0.0.1:13526");
    LabelLeft(page, "Label29", u"EXE组件地址：", edtExeIp);
    HintRight(page, "Label30", u"*http：//IP:端口", edtExeIp);
    // Starts empty and is filled by FormCreate when a URL has been stored.
    edturlp = Edit(page, "edturlp", {91, 73, 273, 21});
    LabelLeft(page, "lbl3", u"WEB服务URL：", edturlp);
    HintRight(page, "Label33", u"*http：//IP:端口/服务名", edturlp);
    edtappidp = Edit(page, "edtappidp", {91, 103, 273, 21});
    LabelLeft(page, "lbl4", u"APPID：", edtappidp);
    edtappkeyp = Edit(page, "edtappkeyp", {91, 129, 273, 21});
    // The key is hidden here and goes through ProtectText before FormClose stores it.
    Mask(edtappkeyp);
    LabelLeft(page, "lbl5", u"APPKEY：", edtappkeyp);
    // This default and the type beside it give way to stored values in FormCreate.
    edtverp = Edit(page, "edtverp", {91, 157, 110, 21}, u"1.0");
    LabelLeft(page, "lbl13", u"VERSION：", edtverp);
    edtTypep = Edit(page, "edtTypep", {262, 157, 102, 21}, u"medical");
    LabelLeft(page, "lbl14", u"TYPE：", edtTypep);
    chk1 = CheckBox(page, "chk1", u"是否使用区划单位", {91, 185, 134, 21});
    edtdeptp = Edit(page, "edtdeptp", {91, 208, 110, 21});
    // Matches the unchecked chk1. The toggled signal comes only with a change, so the first state
    // has to be set here, and a box checked by default would need both fields enabled.
    edtdeptp->setEnabled(false);
    LabelLeft(page, "lbl15", u"DEPTCODE：", edtdeptp);
    edtregionp = Edit(page, "edtregionp", {262, 206, 102, 21});
    edtregionp->setEnabled(false);
    LabelLeft(page, "lbl16", u"REGION：", edtregionp);
    btn3 = Button(page, "btn3", u"0、生成初始化配置", {91, 233, 125, 29});
    chk2 = CheckBox(page, "chk2", u"打印是否显示预览", {222, 238, 129, 21});
    // This text is replaced by FormCreate before the user can see it.
    edtNoisep = Edit(page, "edtNoisep", {91, 265, 290, 21}, u"123456");
    LabelLeft(page, "lbl6", u"NOISE：", edtNoisep);
    Button18 = Button(page, "Button18", u"生成", {384, 263, 49, 29});
    // A record of what btn3Click built. The handlers only write it, so editing it does not change
    // what is sent.
    mmoInit = Memo(page, "mmoInit", {3, 320, 289, 165});
    LabelAbove(page, "Label28", u"初始化配置请求参数：", mmoInit);
    lbl12 = Label(page, "lbl12", kUsageGuide, {306, 323, 228, 104});
    // Holds the init reply and, after Button21Click, its decoded summary.
    Memo10 = Memo(page, "Memo10", {0, 503, 292, 72});
    LabelAbove(page, "Label31", u"初始化配置结果：", Memo10);
    btn4 = Button(page, "btn4", u"参数加密", {340, 503, 183, 25});
    // Hidden but still created, because ConnectHandlers has a row for it. Its handler would
    // replace the request in mmodatamp with the Base64 form of the plain data.
    btn4->setVisible(false);
    Button21 = Button(page, "Button21", u"解码", {296, 552, 55, 25});

    // Right half.
    edt2 = Edit(page, "edt2", {635, 10, 290, 21}, u"printElectBill");
    LabelLeft(page, "lbl8", u"请求API\n方法:", edt2);
    HintRight(page, "Label27", u"请按需填API方法", edt2);
    // The input of Button19Click; when it is empty, a notice appears and no request is built.
    mmodatap = Memo(page, "mmodatap", {635, 37, 296, 74}, kSampleRequestData);
    FlatBorder(mmodatap);
    LabelLeft(page, "Label26", u"DATA\n明文：", mmodatap);
    HintRight(page, "Label25", u"请按需填API参数", mmodatap);
    Button20 = Button(page, "Button20", u"格式化JSON", {935, 70, 75, 25});
    Button19 = Button(page, "Button19", u"1、生成请求参数", {635, 117, 183, 25});
    // The link between the steps: Button19Click writes the request, Button20Click formats it and
    // btn5Click sends it. It can be corrected by hand before sending.
    mmodatamp = Memo(page, "mmodatamp", {635, 148, 296, 95});
    LabelLeft(page, "lbl9", u"DATA\n密文：", mmodatamp);
    btn5 = Button(page, "btn5", u"2、调用请求", {635, 249, 184, 27});
    // Shows the fields as btn5Click sends them. Each call builds them anew from mmodatamp, so
    // changes made here have no effect.
    mmoRequest = Memo(page, "mmoRequest", {633, 275, 296, 80});
    LabelLeft(page, "Label32", u"最终请求\n参数：", mmoRequest);
    // Receives the encoded reply and is the input of btn6Click, so a reply from elsewhere can be
    // pasted in and decoded.
    mmortnp = Memo(page, "mmortnp", {634, 377, 296, 61});
    LabelLeft(page, "lbl10", u"返回结果\n密文：", mmortnp);
    btn6 = Button(page, "btn6", u"3、base64解密", {634, 444, 184, 25});
    // Ends up with the summary or, when that cannot be made, the decoded data it was to be made
    // from.
    mmo1 = Memo(page, "mmo1", {634, 475, 296, 74});
    LabelLeft(page, "lbl11", u"返回结果\n明文：", mmo1);
}

// The two tools share no fields: one hashes RichEdit1 into RichEdit2, the other writes the install
// location into Memo13.
void TfrmDemo::BuildToolsPage(QWidget* page) {
    RichEdit1 = RichEdit(page, "RichEdit1", {3, 26, 406, 105});
    LabelAbove(page, "Label34", u"MD5加密原数据：", RichEdit1);
    Button22 = Button(page, "Button22", u"MD5加密", {422, 43, 80, 56});
    QFont yahei = Button22->font();
    // Families are tried in order: the Chinese name, the English name of the same face, then a
    // face common on Linux. Starting from the button's own font keeps its other attributes.
    yahei.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                       QStringLiteral("WenQuanYi Micro Hei")});
    // A size in pixels replaces the inherited 8 points, so it does not follow the screen's DPI as
    // the other captions do.
    yahei.setPixelSize(14);
    Button22->setFont(yahei);
    RichEdit2 = RichEdit(page, "RichEdit2", {511, 26, 537, 105});
    LabelAbove(page, "Label35", u"MD5加密结果：", RichEdit2);
    Button25 = Button(page, "Button25", u"读取exe路径", {264, 192, 75, 25});
    Memo13 = Memo(page, "Memo13", {376, 152, 489, 137});
    // With both bars off, longer text is reached by moving the cursor.
    Memo13->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo13->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Follows the numbers in the captions: choose the library, build the request, encode it, call,
// decode. The page has its own copies of the ID, key, version and type; FormCreate fills them from
// the stored settings, but FormClose does not save them.
void TfrmDemo::BuildIndustryPage(QWidget* page) {
    Edit1 =
        Edit(page, "Edit1", {64, 16, 289, 21},
             u"C:\\Program Files (x86)\\Quillmark\\Assistant\\comp\\common\\extend\\Vantrel.dll");
    LabelLeft(page, "Label1", u"DLL路径：", Edit1);
    Button2 = Button(page, "Button2", u"0、选择", {352, 14, 57, 25});
    Button1 = Button(page, "Button1", u"3、调用DLL", {474, 18, 75, 25});
    btn2 = Button(page, "btn2", u"btn2", {600, 16, 75, 25});
    // Created and connected but not shown; its handler calls the library in the way that reports a
    // missing reply as a notice.
    btn2->setVisible(false);
    edtappid = Edit(page, "edtappid", {80, 48, 273, 21});
    LabelLeft(page, "Label36", u"APPID：", edtappid);
    edtKey = Edit(page, "edtKey", {80, 75, 273, 21});
    Mask(edtKey);
    LabelLeft(page, "Label37", u"APPKEY：", edtKey);
    edtVersion = Edit(page, "edtVersion", {80, 103, 110, 21}, u"1.0");
    LabelLeft(page, "Label38", u"VERSION：", edtVersion);
    edtType1 = Edit(page, "edtType1", {251, 103, 102, 21}, u"medical");
    LabelLeft(page, "Label39", u"TYPE：", edtType1);
    edtDept = Edit(page, "edtDept", {80, 130, 110, 21});
    // Starts disabled to agree with the unchecked CheckBox1, as the region field below does;
    // CheckBox1Click keeps both in step afterwards.
    edtDept->setEnabled(false);
    LabelLeft(page, "Label40", u"DEPTCODE：", edtDept);
    edtRgn = Edit(page, "edtRgn", {251, 128, 102, 21});
    edtRgn->setEnabled(false);
    LabelLeft(page, "Label41", u"REGION：", edtRgn);
    edtNois = Edit(page, "edtNois", {80, 157, 235, 21}, u"123456");
    LabelLeft(page, "Label42", u"NOISE：", edtNois);
    Button24 = Button(page, "Button24", u"生成", {321, 155, 49, 29});
    CheckBox1 = CheckBox(page, "CheckBox1", u"是否使用区划单位", {80, 177, 134, 21});
    // The method name that Button8Click puts into the request, here only a default the user can
    // replace.
    Edit7 = Edit(page, "Edit7", {51, 220, 246, 21}, u"turnPaperPrint");
    LabelLeft(page, "Label44", u"请求API:", Edit7);
    Button8 = Button(page, "Button8", u"1、生成报文", {321, 242, 125, 25});
    Memo11 = Memo(page, "Memo11", {3, 266, 312, 99}, kSampleBusinessData);
    FlatBorder(Memo11);
    LabelAbove(page, "Label3", u"请求参数", Memo11);
    // Output of Button8Click and input of Button23Click, so the request can be changed before it
    // is encoded.
    Memo12 = Memo(page, "Memo12", {3, 382, 312, 104});
    LabelAbove(page, "Label43", u"DATA密文：", Memo12);
    Button23 = Button(page, "Button23", u"2、生成请求格式报文", {321, 409, 126, 25});
    // Exactly this text goes to the library, whether Button23Click wrote it or the user did.
    Memo1 = Memo(page, "Memo1", {474, 49, 239, 429});
    LabelLeft(page, "Label2", u"请求报文", Memo1);
    Button3 = Button(page, "Button3", u"4、解析报文", {719, 82, 75, 25});
    // Holds the library's reply until Button3Click replaces it with the decoded data; a new call
    // is needed to see the encoded form again.
    mmOut = Memo(page, "mmOut", {800, 49, 246, 431});
    LabelLeft(page, "Label4", u"返回参数", mmOut);
    // Stands outside the numbered steps: its handler writes to Edit8 and reads no field.
    Button26 = Button(page, "Button26", u"Button26", {400, 512, 75, 25});
    Edit8 = Edit(page, "Edit8", {554, 514, 121, 21});
}
