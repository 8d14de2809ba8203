#!/usr/bin/env python3
"""Writes the screen and dialog layouts (resources/layouts/<name>.json) from the
descriptions below.

Node names are exactly the names the program looks up, odd spellings included. Positions
are in the parent's space with the origin at the bottom left; the design resolution is
1920 x 1080. The start screen and the outline export dialog are laid out for use; the
other layouts carry every node the screens look up, in a plain grid, for their screens to
refine.
"""
import json
import os

UI_FONT = "fonts/Yuanti.ttf"
GREY = [66, 66, 66]


def node(kind, name, pos=(0, 0), size=None, children=(), **kw):
    n = {"type": kind, "name": name, "position": list(pos)}
    if size is not None:
        n["size"] = list(size)
    n.update(kw)
    if children:
        n["children"] = list(children)
    return n


def panel(name, pos, size, children=(), **kw):
    return node("Layout", name, pos, size, children, **kw)


def text(name, pos, string="", size=18, left=False, **kw):
    extra = {"text": string, "font": UI_FONT, "fontSize": size, "textColor": GREY}
    if left:
        extra["anchor"] = [0, 0.5]
        extra["hAlign"] = "left"
    extra.update(kw)
    return node("Text", name, pos, **extra)


def button(name, pos, size=(120, 40), title="", **kw):
    extra = {"normal": "image/btn1.png", "pressed": "image/btn1_p.png", "disabled": "image/btn1_d.png",
             "scale9": True, "capInsets": [8, 8, 16, 16], "text": title, "font": UI_FONT, "fontSize": 18,
             "textColor": [255, 255, 255]}
    extra.update(kw)
    return node("Button", name, pos, size, **extra)


def field(name, pos, size=(100, 30), **kw):
    extra = {"font": UI_FONT, "fontSize": 16, "textColor": GREY, "vAlign": "center", "placeholder": ""}
    extra.update(kw)
    return node("TextField", name, pos, size, **extra)


def image(name, pos, size=(100, 30), file="image/input2.png", **kw):
    extra = {"image": file, "scale9": True, "capInsets": [6, 6, 8, 8]}
    extra.update(kw)
    return node("ImageView", name, pos, size, **extra)


def check(name, pos, **kw):
    extra = {"box": "image/check_box.png", "boxSelected": "image/check_box.png", "cross": "image/check_cross.png",
             "size": [28, 28]}
    extra.update(kw)
    return node("CheckBox", name, pos, **extra)


def grid(nodes, origin, columns, step):
    """Places nodes row by row from origin (top left of the grid), step = (dx, dy)."""
    out = []
    for i, n in enumerate(nodes):
        n = dict(n)
        n["position"] = [origin[0] + (i % columns) * step[0], origin[1] - (i // columns) * step[1]]
        out.append(n)
    return out


# The start screen: the program's mark and name, a loading bar and the company line,
# centred on the screen; the page colour around it is the director's clear colour.
QIDONGYE = panel("qidongye", (0, 0), (900, 520), [
    node("ImageView", "logo", (450, 400), (150, 150), image="image/logo.png"),
    text("TextProduct", (450, 262), "Quorvel", 56, textColor=[40, 70, 110], font="fonts/arial.ttf"),
    node("ImageView", "loadingbg", (450, 170), (700, 24), image="image/loading_bg.png", scale9=True,
         capInsets=[12, 6, 8, 12]),
    node("LoadingBar", "LoadingBar", (450, 170), (684, 12), image="image/loading_bar.png", percent=0, scale9=True,
         capInsets=[8, 4, 16, 8]),
    text("TextCompany", (450, 60), "", 24, textColor=[90, 90, 90]),
])

# The outline export settings dialog (520 x 400).
OUTLINE_EXPORT = panel("outlineExport", (0, 0), (520, 400), [
    text("Text_Outline", (260, 362), "", 24, textColor=[50, 50, 50]),
    text("Text_Up", (40, 310), "", 20, left=True),
    check("CheckBox_Up1", (64, 270)),
    text("Text_up1", (88, 270), "", 18, left=True),
    check("CheckBox_Up2", (284, 270)),
    text("Text_up2", (308, 270), "", 18, left=True),
    text("Text_Down", (40, 218), "", 20, left=True),
    check("CheckBox_Down1", (64, 178)),
    text("Text_down1", (88, 178), "", 18, left=True),
    check("CheckBox_Down2", (284, 178)),
    text("Text_down2", (308, 178), "", 18, left=True),
    text("Text_scale", (40, 118), "", 18, left=True),
    button("ButtonDir", (290, 118), (44, 36), "-", fontSize=22),
    image("ImageTextPlatBg", (400, 118), (120, 36)),
    field("TextField_Scale", (400, 118), (108, 30), maxLength=5, numbersOnly=True, hAlign="center"),
    button("ButtonOK", (160, 46), (150, 44)),
    button("ButtonCancel", (360, 46), (150, 44)),
], bgColor=[255, 255, 255], bgOpacity=255)


def design_screen():
    def tab(name, fields, extra=()):
        kids = [image(f + "Bg", (0, 0), (90, 30)) for f in fields if f == "TFTextOuterUp"]
        kids += [field(f, (0, 0), (80, 28), numbersOnly=True) for f in fields]
        kids += list(extra)
        return panel(name, (20, 20), (260, 120), grid(kids, (20, 100), 2, (120, 40)), visible=False)

    tabs = [
        ("BtnUpStep", tab("TabUpStep", ["TFUpStepH", "TFUpStepW"])),
        ("BtnUpFill", tab("TabUpFill", ["TFUpFill"])),
        ("BtnUpFiled", tab("TabUpField", ["TFUpFiled"])),
        ("BtnDownFill", tab("TabDownFill", ["TFDownFillH"])),
        ("BtnDownWiden", tab("TabDownWiden", ["TFDownWiden"], [button("BtnDownWidenDir", (0, 0), (40, 30))])),
        ("BtnDownStep", tab("TabDownStep", ["TFDownStepH", "TFDownStepWidth"])),
        ("BtnLean", tab("TabLean", ["TFLeanAngle", "TFTextLeanDis"],
                        [button("BtnLeanDir", (0, 0), (40, 30)), text("TextLeanPlace", (0, 0), "", 14, left=True)])),
        ("BtnUpBump", tab("TabUpBump", ["TFUpBump"])),
        ("BtnSideBumpArc", tab("TabSideBump", ["TFArcR", "TFTextUpH", "TFTextDownH"])),
        ("BtnSideBumpTri", tab("TabSideBumpTri", ["TFArcR", "TFTextUpH", "TFTextDownH"])),
        ("BtnSlope", tab("TabSlope", ["TFSlopeH"], [button("BtnSlopeDir", (0, 0), (40, 30))])),
        ("BtnSteepleArc", tab("TabSteepleArc", ["TFSteepleArc"])),
        ("BtnSteepleTri", tab("TabSteepleTri", ["TFSteepleTri"])),
    ]
    tab_buttons = grid([button(b, (0, 0), (80, 36)) for b, _ in tabs], (50, 560), 3, (90, 44))
    basic = grid([field(f, (0, 0), (90, 28), numbersOnly=True)
                  for f in ["TFLength", "TFWidth", "TFPen", "TFHeight", "TFWallWidth", "TFTextOuterUp"]],
                 (60, 900), 2, (150, 40))
    draw_extra = [
        image("TFTextOuterUpBg", (210, 820), (100, 32)),
        button("BtnOuterUp", (320, 820), (40, 30)),
        text("TextCloseUp", (40, 600), "", 16, left=True),
        text("TextCloseDown", (40, 300), "", 16, left=True),
        text("Text_Unit", (40, 960), "", 14, left=True),
        node("Slider", "Slider_Len", (200, 1000), (300, 20), bar="image/slider_bar.png",
             progress="image/slider_progress.png", ball="image/slider_ball.png"),
        check("CheckBoxDownSupport", (40, 60)),
        button("ButtonMirrorOutline", (100, 120), (160, 40)),
        button("ButtonExtrude", (280, 120), (160, 40)),
        button("ButtonLayerColor", (300, 60), (120, 36)),
    ]
    draw = panel("PanelDraw", (0, 0), (420, 1040),
                 basic + draw_extra + tab_buttons + [t for _, t in tabs], bgColor=[245, 246, 248], bgOpacity=255)
    view_buttons = grid([button(b, (0, 0), (60, 40)) for b in
                         ["ButtonFront", "ButtonBack", "ButtonLeft", "ButtonRight", "ButtonBottom", "ButtonUp",
                          "ButtonAsixView", "ButtonOri"]], (40, 300), 2, (70, 50))
    right = panel("RightPannel", (1840, 1014), (80, 400), [
        button("BtnView", (40, 370), (60, 40)),
        panel("PanelView", (-100, 0), (160, 340), view_buttons, visible=False),
    ])
    more_items = []
    for b, t in [("BtnNew", "Text_new"), ("BtnOpen", "Text_open"), ("BtnSave", "Text_save"), ("BtnExport", None),
                 ("BtnImport", "Text_import"), ("BtnHelp", "Text_help"), ("BtnAbout", "Text_about")]:
        more_items.append(button(b, (0, 0), (200, 44)))
        if t:
            more_items.append(text(t, (0, 0), "", 18, left=True))
    lan = panel("Panel_lan", (0, 0), (240, 200), grid(
        [button(b, (0, 0), (200, 40), children=[node("ImageView", "ImageSelect", (180, 20), (20, 20),
                                                      image="image/select_mark.png", visible=False)])
         for b in ["BtnLanEn", "BtnLanCh", "BtnLanJa", "BtnLanKr"]], (120, 180), 1, (0, 46)), visible=False)
    more = panel("PanelMore", (2160, 1020), (240, 700), grid(more_items, (120, 680), 1, (0, 50)) + [lan],
                 visible=False, bgColor=[255, 255, 255], bgOpacity=255)
    size_panel = panel("PanelSize", (1500, 200), (360, 220), grid([
        text("Text_ScaleTile", (0, 0), "", 18, left=True), text("Text_KeepRatio", (0, 0), "", 16, left=True),
        text("TextLength", (0, 0), "", 16, left=True), field("TextField_Len", (0, 0), numbersOnly=True),
        text("TextWidth", (0, 0), "", 16, left=True), field("TextField_w", (0, 0), numbersOnly=True),
        text("TextHeight", (0, 0), "", 16, left=True), field("TextField_h", (0, 0), numbersOnly=True),
        check("CheckBox_1", (0, 0)),
    ], (20, 200), 2, (170, 40)), visible=False)
    menu = panel("PanelMenu", (960, 1010), (600, 60), grid(
        [button(b, (0, 0), (80, 44)) for b in ["BtnUndo", "BtnRedo", "BtnTransRot", "BtnTransMove",
                                               "BtnTransScale", "BtnDel", "BtnDragCtrl"]], (40, 30), 7, (86, 0)),
                 anchor=[0.5, 0])
    return panel("mainlayer", (0, 0), (1920, 1080), [
        menu, draw, right, more, size_panel,
        panel("PanelInput", (440, 20), (360, 60), [button("ButtonText", (90, 30), (160, 44)),
                                                   button("ButtonImport", (270, 30), (160, 44))]),
        panel("PanelDarw2", (1500, 20), (400, 60), [button("ButtonExportOutline", (100, 30), (180, 44)),
                                                    button("BtnPrint", (300, 30), (180, 44))]),
        panel("PanelModelList", (1500, 300), (380, 400), visible=False),
        button("BtnMore", (1900, 1060), (40, 40)),
        button("Button_Login", (1760, 1060), (40, 40)),
        text("Text_Username", (1710, 1040), "", 16),
    ])


TEXT3D = panel("Text3D", (0, 0), (600, 420), [
    panel("Panel", (0, 0), (600, 420), [
        text("TextTile", (300, 390), "", 22),
        text("Textword", (40, 330), "", 18, left=True),
        image("ImageInputBg", (340, 330), (380, 36)),
        field("TextInput", (340, 330), (370, 32), maxLength=12),
        text("TextFont", (40, 270), "", 18, left=True),
        text("TextFontSize", (40, 210), "", 18, left=True),
        text("Text_Size", (200, 210), "360", 18),
        text("TextFontSpace", (40, 150), "", 18, left=True),
        text("Text_Space", (200, 150), "0%", 18),
        button("ButtonOK", (200, 50), (150, 44)),
        button("ButtonCancel", (400, 50), (150, 44)),
    ]),
], bgColor=[255, 255, 255], bgOpacity=255)

PARA_ROWS = [
    ("TabNormal", [("TFLayerH", "ImageLayerH", "TextLayerH"), ("TFExtrude", "ImageExtrudeBG", "TextExtrude"),
                   ("TFSpeed", "ImageSpeed", "TextSpeed"), ("TFITravelSpeed", "ImageTravelBG", "TextIdleSpeed"),
                   ("TFLayerHZ", "ImageLayerZBG", "TextLayerZ"),
                   ("TFFirstExtrude", "ImageFirstExtrudeBG", "TextFirstExtrude"),
                   ("TFFirstSpeed", "ImageBGFirstSpeed", "TextFirstSpeed")]),
    ("TabRetract", [("TFReExtrudeS", "ImageReExtrudeSBG", "TextReExturdeS"),
                    ("TFReExtrudeL", "ImageReExtrudeLBG", "TextREExtrudeL"),
                    ("TFExtrudeS", "ImageExtrudeSBG", "TextExtrudeS"), ("TFExtrudeL", "ImageExtrudeLBG", "TextExtrudeL"),
                    ("TFRetractExtrude", "ImageBGRetractExtrude", "TextRetractExtrude")]),
    ("TabChangeColor", [("TFColorSpeed", "ImageColorSppedBG", "TextColorSpeed"), ("TFWaste", "ImageBGWaste", "TextWaste"),
                        ("TFWasteZ", "ImageBGWasteZ", "TextWasteZ"), ("TFWasteOff", "ImageBGWasteOff", "TextWasteOff"),
                        ("TFWasteWallX", "ImageBGWasteWallX", "TextWasteWallX"),
                        ("TFWasteWallY", "ImageBGWasteWallY", "TextWasteWallY")]),
    ("TabOther", [("TFDecelate", "ImageDecelateBG", "TextDecelate"), ("TFDac", "ImageDacBG", "TextDac"),
                  ("TFDacDis", "ImageDacDisBG", "TextDacDis"), ("TFHangSpeed", "ImageHangSpeedBG", "TextHangSpeed"),
                  ("TFITravelAcc", "ImageACCBG", "TextIdleAcc"), ("TFLayerHZSpeed", "ImageLayerZSpeedBG", "TextLayerZSpeed"),
                  ("TFZAcc", "ImageZACCBG", "TextZAcc")]),
]


def print_para():
    tabs = []
    for name, rows in PARA_ROWS:
        kids = []
        for tf, img, label in rows:
            kids += [text(label, (0, 0), "", 14, left=True), image(img, (0, 0), (90, 28)),
                     field(tf, (0, 0), (84, 26), numbersOnly=True)]
        if name == "TabChangeColor":
            kids.append(text("TextWasteMod", (0, 0), "", 14, left=True))
        tabs.append(panel(name, (240, 160), (460, 320), grid(kids, (20, 300), 3, (150, 40)), visible=False))
    adv = panel("Panel_Tab", (20, 20), (480, 380), grid(
        [button(b, (0, 0), (100, 36)) for b in ["BtnNormal", "BtnRetract", "BtnCColor", "BtnOther"]],
        (60, 360), 4, (115, 0)) + tabs, clipping=True)
    setup = panel("PanelSetUp", (0, 0), (500, 760), [
        node("Sprite", "Sprtbg", (250, 380), image="image/bg_dayincanshu.png"),
        button("BtnOK", (150, 40), (150, 44)), button("BtnCancel", (350, 40), (150, 44)),
    ])
    root_kids = grid([
        text("Text_5", (0, 0), "", 20), text("TextPrinterType", (0, 0), "", 16, left=True),
        text("TextPrinterName", (0, 0), "", 16, left=True), text("TextMaterial", (0, 0), "", 16, left=True),
        text("TextPrintQuality", (0, 0), "", 16, left=True), text("TextFilename", (0, 0), "", 16, left=True),
        image("ImageTextBg", (0, 0), (200, 30)), field("TextFieldFileName", (0, 0), (190, 28), maxLength=16),
        text("TextPlatForm", (0, 0), "", 16, left=True), image("ImageTextPlatBg", (0, 0)),
        field("TextFieldPlatform", (0, 0), numbersOnly=True, maxLength=3),
        text("TextExtrudeTemp", (0, 0), "", 16, left=True), image("ImageTextExtrudeBg", (0, 0)),
        field("TextFieldExtrude", (0, 0), numbersOnly=True, maxLength=3),
        node("Sprite", "SprtZhiliangBg", (0, 0), image="image/bg_dayincanshu2.png"),
        button("BtnLow", (0, 0), (90, 36)), button("BtnMid", (0, 0), (90, 36)), button("BtnHigh", (0, 0), (90, 36)),
        text("TextPlatFormMesh", (0, 0), "", 16, left=True), check("CheckBoxMeshTri", (0, 0)),
        check("CheckBoxMeshHex", (0, 0)), check("CheckBoxMeshSin", (0, 0)),
        text("TextMeshTri_2", (0, 0), "", 16, left=True), image("ImageDensityBg", (0, 0)),
        field("TextFieldDensity", (0, 0), numbersOnly=True, maxLength=4),
        text("TextPath", (0, 0), "", 16, left=True), check("CheckBoxSlicer", (0, 0)),
        text("TextFan", (0, 0), "", 16, left=True), check("CheckBoxFan", (0, 0)),
        text("TextBrim", (0, 0), "", 16, left=True), check("CheckBoxBrim", (0, 0)),
        check("CheckBox_Lining", (0, 0)),
        button("ButtonDefault", (0, 0), (120, 36)), button("ButtonAdv", (0, 0), (120, 36)),
    ], (40, 720), 3, (150, 36))
    return panel("PrintParalayer", (0, 0), (500, 760), [setup] + root_kids + [adv])


SLICE_RESULT = panel("SliceResultLayerNew", (0, 0), (520, 420), [
    panel("PanelResult", (0, 0), (520, 420), [
        node("Sprite", "Sprtbg", (260, 210), image="image/tishikuang.png"),
        text("TextTitle", (260, 390), "", 22),
        text("TextPrintFileName", (30, 330), "", 16, left=True), text("TextName", (180, 330), "", 15, left=True),
        text("TextPrintTime", (30, 290), "", 16, left=True), text("TextTime", (180, 290), "", 15, left=True),
        text("TextPrintMaterial", (30, 250), "", 16, left=True), text("TextMaterial", (180, 250), "", 15, left=True),
        node("ImageView", "ImageFinsh", (440, 290), (80, 80), image="image/finish.png"),
        node("LoadingBar", "LoadingBar_Process", (260, 200), (440, 16), image="image/loading_bar.png"),
        text("Text_Tip", (30, 160), "", 14, left=True),
        button("ButtonSend", (80, 50), (110, 40)), button("ButtonCancel", (200, 50), (110, 40)),
        button("ButtonExportGcode", (320, 50), (110, 40)), button("ButtonPreview", (440, 50), (110, 40)),
    ]),
    node("Slider", "SliderLayer", (260, 110), (440, 20), bar="image/slider_bar.png",
         progress="image/slider_progress.png", ball="image/slider_ball.png"),
])


def layer_setting():
    chart = [button("Button_l%d" % k, (0, 0), (120, 26)) for k in range(10)]
    chart += [check("Check0_%d" % k, (0, 0)) for k in range(10)]
    chart += [field("TextField_%d" % k, (0, 0), (60, 26), numbersOnly=True, maxLength=4) for k in range(10)]
    root = [text("Text_Title", (310, 560), "", 22), text("Text_Left", (440, 420), "", 16, left=True),
            text("Text_Right", (440, 370), "", 16, left=True),
            panel("Panel_1", (20, 80), (260, 440), grid(chart, (30, 420), 3, (90, 14)))]
    root += grid([button("Button_%d" % k, (0, 0), (80, 30)) for k in range(1, 6)], (60, 540), 5, (90, 0))
    root += [button("Button_Left", (400, 420), (40, 30)), button("Button_Right", (400, 370), (40, 30))]
    root += grid([field(n, (0, 0), (60, 28), numbersOnly=True, maxLength=3)
                  for n in ["TextField_R", "TextField_G", "TextField_B"]], (360, 120), 3, (80, 0))
    root += [button("ButtonOK", (220, 40), (150, 44)), button("ButtonCancel", (420, 40), (150, 44))]
    return panel("layerSetting", (0, 0), (620, 600), root, bgColor=[255, 255, 255], bgOpacity=255)


def print_screen():
    cur = panel("Panel_CurPrinter", (0, 0), (360, 200), grid([
        text(n, (0, 0), "", 14, left=True)
        for n in ["Text_job", "Text_Time", "Text_remainTime", "Text_ExtrueTmp", "Text_PlatTmp", "Text_JobID"]
    ] + [button(b, (0, 0), (100, 36)) for b in ["Button_Stop", "Button_Cancel", "Button_Job"]], (20, 180), 3, (115, 40)))
    printers = panel("Panel_Printer", (1540, 300), (380, 700), [
        button("Button_Add", (90, 670), (150, 40)), button("Button_Cloud", (270, 670), (150, 40)),
        node("ListView", "ListPrinters", (10, 420), (360, 220), direction="vertical"),
        node("ListView", "ListJob", (10, 220), (360, 200), direction="vertical", visible=False),
        cur,
    ])
    size_panel = panel("PanelSize", (960, 200), (360, 160), grid([
        text("TextLength", (0, 0), "", 16, left=True), button("ButtonL", (0, 0), (100, 30)),
        text("TextWidth", (0, 0), "", 16, left=True), button("ButtonW", (0, 0), (100, 30)),
        text("TextHeight", (0, 0), "", 16, left=True), button("ButtonH", (0, 0), (100, 30)),
    ], (20, 140), 2, (150, 40)), visible=False)
    return panel("printlayer", (0, 0), (1920, 1080), [
        button("BtnReturn", (60, 1040), (100, 40)),
        button("BtnModelPrint", (1800, 60), (180, 48)),
        panel("Panel_1", (960, 0), (300, 80), [button("BtnMove", (50, 40), (80, 44)),
                                               button("BtnRotate", (150, 40), (80, 44)),
                                               button("BtnFace", (250, 40), (80, 44))]),
        printers,
        button("Btn_BreakUp", (60, 120), (100, 40)),
        button("Btn_OneWord", (60, 60), (100, 40)),
        panel("PannelModelTree", (20, 300), (300, 600)),
        panel("PannelPrintTaskList", (1920, 0), (300, 400)),
        size_panel,
        button("Button_Login", (1760, 1060), (40, 40)),
        text("Text_Username", (1710, 1040), "", 16),
    ])


USER_LOGIN = panel("UserLoginDlg", (0, 0), (460, 340), [
    text("Text_Title", (230, 310), "", 22),
    text("Text_Name", (40, 240), "", 18, left=True), image("ImageNameBg", (290, 240), (260, 34)),
    field("TextField_Name", (290, 240), (250, 30)),
    text("Text_psw", (40, 180), "", 18, left=True), image("ImagePswBg", (290, 180), (260, 34)),
    field("TextField_psw", (290, 180), (250, 30), password=True, maxLength=16),
    text("Text_Tip", (40, 130), "", 14, left=True, textColor=[200, 40, 40]),
    button("Button_Login", (140, 50), (150, 44)), button("Button_Reg", (320, 50), (150, 44)),
    button("ButtonClose", (430, 310), (36, 36), "x"),
], bgColor=[255, 255, 255], bgOpacity=255)

ADD_PRINTER = panel("AddPrinterDlg", (0, 0), (460, 320), [
    text("Text_Title", (230, 290), "", 22),
    text("Text_RegName", (40, 220), "", 18, left=True), image("ImageRegBg", (290, 220), (260, 34)),
    field("TextField_RegName", (290, 220), (250, 30), maxLength=6),
    text("Text_name", (40, 160), "", 18, left=True), image("ImageNameBg", (290, 160), (260, 34)),
    field("TextField_Name", (290, 160), (250, 30), maxLength=16),
    text("Text_Tip", (40, 110), "", 14, left=True, textColor=[200, 40, 40]),
    button("Button_OK", (140, 45), (150, 44)), button("Button_Cancel", (320, 45), (150, 44)),
], bgColor=[255, 255, 255], bgOpacity=255)

UPDATE = panel("UpdateDlg", (0, 0), (400, 360), [
    node("ImageView", "xzdyj_bg_1", (200, 180), (400, 360), image="image/tishikuang.png", scale9=True,
         capInsets=[20, 20, 40, 40]),
    text("Text_1", (200, 330), "", 22),
    node("ScrollView", "ScrollView_1", (20, 80), (360, 220), direction="vertical", innerSize=[360, 400], children=[
        text("TextLog", (10, 380), "", 18, left=True),
        text("TextLogVer", (10, 350), "", 16, left=True),
        text("TextLogDetail", (10, 320), "", 14, left=True, areaSize=[340, 300], vAlign="top", anchor=[0, 1]),
    ]),
    button("ButtonOK", (120, 40), (140, 44)), button("ButtonCancel", (280, 40), (140, 44)),
])

LAYOUTS = {
    "qidongye": QIDONGYE,
    "outlineExport": OUTLINE_EXPORT,
    "mainlayer": design_screen(),
    "Text3D": TEXT3D,
    "PrintParalayer": print_para(),
    "SliceResultLayerNew": SLICE_RESULT,
    "layerSetting": layer_setting(),
    "printlayer": print_screen(),
    "UserLoginDlg": USER_LOGIN,
    "AddPrinterDlg": ADD_PRINTER,
    "UpdateDlg": UPDATE,
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "layouts")
    os.makedirs(out, exist_ok=True)
    for name, root in LAYOUTS.items():
        with open(os.path.join(out, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(root, f, ensure_ascii=False, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
