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

# The outline export settings dialog (520 x 440). Under each pair of check boxes a line
# says why a set cannot be chosen, when none of the letters has it.
OUTLINE_EXPORT = panel("outlineExport", (0, 0), (520, 440), [
    text("Text_Outline", (260, 402), "", 24, textColor=[50, 50, 50]),
    text("Text_Up", (40, 350), "", 20, left=True),
    check("CheckBox_Up1", (64, 310)),
    text("Text_up1", (88, 310), "", 18, left=True),
    check("CheckBox_Up2", (284, 310)),
    text("Text_up2", (308, 310), "", 18, left=True),
    text("Text_UpTip", (50, 278), "", 13, left=True, textColor=[150, 96, 40]),
    text("Text_Down", (40, 240), "", 20, left=True),
    check("CheckBox_Down1", (64, 200)),
    text("Text_down1", (88, 200), "", 18, left=True),
    check("CheckBox_Down2", (284, 200)),
    text("Text_down2", (308, 200), "", 18, left=True),
    text("Text_DownTip", (50, 168), "", 13, left=True, textColor=[150, 96, 40]),
    text("Text_scale", (40, 118), "", 18, left=True),
    button("ButtonDir", (290, 118), (44, 36), "-", fontSize=22),
    image("ImageTextPlatBg", (400, 118), (120, 36)),
    field("TextField_Scale", (400, 118), (108, 30), maxLength=5, numbersOnly=True, hAlign="center"),
    button("ButtonOK", (160, 46), (150, 44)),
    button("ButtonCancel", (360, 46), (150, 44)),
], bgColor=[255, 255, 255], bgOpacity=255)


def design_screen():
    # The draw panel is one column, 420 wide: the basic fields with their steppers, then
    # the top, bottom and profile groups (a row of tab buttons over the tab they open),
    # then the build buttons. Tabs are centred in the panel by the screen; their fields run
    # down the left with the stepper beside each, extras sit on the right.
    # Every value field has a caption: "Cap_" + the word key of its text (the screen looks
    # the words up by these names).
    def edit_field(name, pos, **kw):
        return field(name, pos, (90, 28), numbersOnly=True, hAlign="center", **kw)

    captions = {"TFUpStepH": "CAP_STEPH", "TFUpStepW": "CAP_STEPW", "TFUpFill": "CAP_BOARDH", "TFUpFiled": "CAP_FILLET",
                "TFDownFillH": "CAP_BOARDH", "TFDownWiden": "CAP_WIDEN", "TFDownStepH": "CAP_STEPH",
                "TFDownStepWidth": "CAP_STEPW", "TFLeanAngle": "CAP_LEANANGLE", "TFTextLeanDis": "CAP_LEANDIS",
                "TFUpBump": "CAP_BUMPH", "TFArcR": "CAP_ARCR", "TFTextUpH": "CAP_UPH", "TFTextDownH": "CAP_DOWNH",
                "TFSlopeH": "CAP_SLOPEH", "TFSteepleArc": "CAP_ARCH", "TFSteepleTri": "CAP_PEAKH",
                "TFLength": "CAP_LENGTH", "TFWidth": "CAP_WIDTH", "TFPen": "CAP_PEN", "TFHeight": "CAP_HEIGHT",
                "TFWallWidth": "CAP_WALL", "TFTextOuterUp": "CAP_OUTERUP"}

    def tab(name, fields, extra=(), rows=2, extra_rows=None):
        height = 30 + 40 * rows
        kids = []
        for i, f in enumerate(fields):
            y = height - 30 - 40 * i
            # A white box with a frame behind the number, so that it reads as a field to type in.
            kids.append(image(f + "Bg", (70, y), (96, 32)))
            kids.append(edit_field(f, (70, y)))
            # Right of the field's stepper.
            kids.append(text("Cap_" + captions[f], (228, y), "", 15, left=True))
        # Direction buttons sit in the field column, their caption in the caption column.
        for i, e in enumerate(extra):
            e = dict(e)
            row = extra_rows[i] if extra_rows else i
            e["position"] = [70 if e["type"] != "Text" else 228, height - 30 - 40 * row]
            kids.append(e)
        return panel(name, (210, 0), (380, height), kids, visible=False, anchor=[0.5, 0])

    def group(tabs, button_y, tab_y, columns=3, size=(110, 36), fontSize=18):
        step = 380 // columns
        buttons = []
        for i, (b, t) in enumerate(tabs):
            buttons.append(button(b, (20 + step // 2 + (i % columns) * step, button_y - (i // columns) * 44), size,
                                  fontSize=fontSize))
            t["position"] = [210, tab_y]
        return buttons + [t for _, t in tabs]

    top = [
        ("BtnUpStep", tab("TabUpStep", ["TFUpStepH", "TFUpStepW"])),
        ("BtnUpFill", tab("TabUpFill", ["TFUpFill"])),
        ("BtnUpFiled", tab("TabUpField", ["TFUpFiled"])),
    ]
    bottom = [
        ("BtnDownFill", tab("TabDownFill", ["TFDownFillH"])),
        ("BtnDownWiden", tab("TabDownWiden", ["TFDownWiden"], [button("BtnDownWidenDir", (0, 0), (40, 30)),
                                                               text("Cap_CAP_WIDENDIR", (0, 0), "", 15, left=True)],
                             extra_rows=[1, 1])),
        ("BtnDownStep", tab("TabDownStep", ["TFDownStepH", "TFDownStepWidth"])),
    ]
    profiles = [
        ("BtnLean", tab("TabLean", ["TFLeanAngle", "TFTextLeanDis"],
                        [button("BtnLeanDir", (0, 0), (40, 30)), text("TextLeanPlace", (0, 0), "", 14, left=True)])),
        ("BtnUpBump", tab("TabUpBump", ["TFUpBump"], rows=3)),
        ("BtnSideBumpArc", tab("TabSideBump", ["TFArcR", "TFTextUpH", "TFTextDownH"], rows=3)),
        ("BtnSideBumpTri", tab("TabSideBumpTri", ["TFArcR", "TFTextUpH", "TFTextDownH"], rows=3)),
        ("BtnSlope", tab("TabSlope", ["TFSlopeH"], [button("BtnSlopeDir", (0, 0), (40, 30)),
                                                    text("Cap_CAP_SLOPEDIR", (0, 0), "", 15, left=True)], rows=3,
                         extra_rows=[1, 1])),
        ("BtnSteepleArc", tab("TabSteepleArc", ["TFSteepleArc"], rows=3)),
        ("BtnSteepleTri", tab("TabSteepleTri", ["TFSteepleTri"], rows=3)),
    ]
    # The lean tab has two rows; give every profile tab the same height so they line up.
    profiles[0] = ("BtnLean", tab("TabLean", ["TFLeanAngle", "TFTextLeanDis"],
                                  [button("BtnLeanDir", (0, 0), (40, 30)),
                                   text("TextLeanPlace", (0, 0), "", 15, left=True)], rows=3, extra_rows=[2, 2]))
    basic_names = ["TFLength", "TFWidth", "TFPen", "TFHeight", "TFWallWidth", "TFTextOuterUp"]
    # The letter height carries a number before the stored one is restored: the slope and
    # lean ranges are first derived from it.
    # Two columns of three rows, each field with its caption above it.
    basic = []
    for i, f in enumerate(basic_names):
        x, y = 70 + (i % 2) * 200, 962 - (i // 2) * 50
        # The outer raise brings its own box ("TFTextOuterUpBg"), shown and hidden with it.
        if f != "TFTextOuterUp":
            basic.append(image(f + "Bg", (x, y), (96, 32)))
        basic.append(edit_field(f, (x, y), **({"text": "30"} if f == "TFHeight" else {})))
        basic.append(text("Cap_" + captions[f], (x - 45, y + 24), "", 14, left=True))
    draw_extra = [
        image("TFTextOuterUpBg", (270, 862), (96, 32)),
        # A mark beside the outer raise's caption, not a control of its own.
        button("BtnOuterUp", (322, 886), (22, 20), fontSize=12, touchEnabled=False),
        text("Text_Unit", (20, 1012), "", 14, left=True),
        node("Slider", "Slider_Len", (270, 1012), (260, 20), bar="image/slider_bar.png",
             progress="image/slider_progress.png", ball="image/slider_ball.png"),
        text("TextCloseUp", (20, 805), "", 16, left=True),
        text("TextCloseDown", (20, 595), "", 16, left=True),
        check("CheckBoxDownSupport", (40, 140)),
        text("Cap_CAP_SUPPORT", (62, 140), "", 15, left=True),
        button("ButtonLayerColor", (300, 140), (120, 32)),
        button("ButtonMirrorOutline", (110, 80), (180, 44)),
        button("ButtonExtrude", (310, 80), (180, 44)),
    ]
    groups = group(top, 770, 640) + group(bottom, 560, 430) + group(profiles, 395, 180, columns=4, size=(88, 36), fontSize=16)
    draw = panel("PanelDraw", (0, 0), (420, 1040),
                 [draw_extra[0]] + basic + draw_extra[1:] + groups,
                 bgColor=[245, 246, 248], bgOpacity=255)
    view_buttons = grid([button(b, (0, 0), (84, 40)) for b in
                         ["ButtonFront", "ButtonBack", "ButtonLeft", "ButtonRight", "ButtonBottom", "ButtonUp",
                          "ButtonAsixView", "ButtonOri"]], (46, 300), 2, (92, 50))
    # Hangs down from its top left corner, where the screen places it.
    right = panel("RightPannel", (1840, 1014), (80, 400), anchor=[0, 1], children=[
        button("BtnView", (40, 370), (60, 40)),
        # Its right edge on the window's edge.
        panel("PanelView", (-104, 0), (184, 340), view_buttons, visible=False),
    ])
    # Each More button carries its caption on top of it (white, centred); the export button
    # has no caption node and shows its title instead.
    more_items = []
    for i, (b, t) in enumerate([("BtnNew", "Text_new"), ("BtnOpen", "Text_open"), ("BtnSave", "Text_save"),
                                ("BtnExport", None), ("BtnImport", "Text_import"), ("BtnHelp", "Text_help"),
                                ("BtnAbout", "Text_about")]):
        y = 670 - i * 54
        more_items.append(button(b, (120, y), (200, 44)))
        if t:
            more_items.append(text(t, (120, y), "", 18, textColor=[255, 255, 255]))
    lan = panel("Panel_lan", (0, 0), (240, 200), grid(
        [button(b, (0, 0), (200, 40), children=[node("ImageView", "ImageSelect", (180, 20), (20, 20),
                                                      image="image/select_mark.png", visible=False)])
         for b in ["BtnLanEn", "BtnLanCh", "BtnLanJa", "BtnLanKr"]], (120, 180), 1, (0, 46)), visible=False,
                 bgColor=[235, 238, 242], bgOpacity=255)
    # Hangs from its top right corner: the slide-in moves that corner to the window's edge.
    more = panel("PanelMore", (2160, 1020), (240, 700), more_items + [lan],
                 visible=False, bgColor=[255, 255, 255], bgOpacity=255, anchor=[1, 1])
    size_panel = panel("PanelSize", (1500, 200), (360, 230), [
        text("Text_ScaleTile", (20, 205), "", 18, left=True),
        text("TextLength", (20, 165), "", 16, left=True), image("TextField_LenBg", (220, 165), (120, 32)),
        field("TextField_Len", (220, 165), (110, 28), numbersOnly=True),
        text("TextWidth", (20, 125), "", 16, left=True), image("TextField_wBg", (220, 125), (120, 32)),
        field("TextField_w", (220, 125), (110, 28), numbersOnly=True),
        text("TextHeight", (20, 85), "", 16, left=True), image("TextField_hBg", (220, 85), (120, 32)),
        field("TextField_h", (220, 85), (110, 28), numbersOnly=True),
        check("CheckBox_1", (34, 40)), text("Text_KeepRatio", (60, 40), "", 16, left=True),
    ], visible=False, bgColor=[245, 246, 248], bgOpacity=255)
    # The buttons stand on the 3D view; the bar has no fill of its own.
    menu = panel("PanelMenu", (960, 1010), (784, 60), grid(
        [button(b, (0, 0), (104, 44)) for b in ["BtnUndo", "BtnRedo", "BtnTransRot", "BtnTransMove",
                                                "BtnTransScale", "BtnDel", "BtnDragCtrl"]], (56, 30), 7, (112, 0)),
                 anchor=[0.5, 0])
    return panel("mainlayer", (0, 0), (1920, 1080), [
        menu, draw, right, size_panel,
        panel("PanelInput", (440, 20), (360, 60), [button("ButtonText", (90, 30), (160, 44)),
                                                   button("ButtonImport", (270, 30), (160, 44))]),
        panel("PanelDarw2", (1500, 20), (400, 60), [button("ButtonExportOutline", (100, 30), (180, 44)),
                                                    button("BtnPrint", (300, 30), (180, 44))]),
        # Kept for the panels' slide-out; nothing fills them.
        panel("PanelModelList", (1500, 300), (380, 400), visible=False),
        panel("PanelModelTree", (1500, 300), (380, 400), visible=False),
        button("BtnMore", (1900, 1060), (40, 40), fontSize=24),
        button("Button_Login", (1760, 1060), (90, 40), fontSize=14),
        # Right-aligned, so that a long greeting runs to the left of the login button.
        text("Text_Username", (1710, 1040), "", 16, anchor=[1, 0.5], hAlign="right", textColor=[255, 255, 255]),
        # Last, so that the slide-in menu covers whatever lies under it.
        more,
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
    # 500 x 760. Closed, the dialog is the lower 482 units; the advanced panel opens above
    # it (278 units) and the background grows upwards with it.
    tabs = []
    for name, rows in PARA_ROWS:
        kids = []
        y = 214
        for i, (tf, img, label) in enumerate(rows):
            if name == "TabChangeColor" and i >= 4:
                y = 214 - (i - 2) * 30  # the wall rows take the places of the height and offset rows
            kids += [text(label, (20, y), "", 14, left=True), image(img, (340, y), (100, 26)),
                     field(tf, (340, y), (92, 24), numbersOnly=True, hAlign="center")]
            y -= 30
        if name == "TabChangeColor":
            kids.append(text("TextWasteMod", (20, 214 - 4 * 30), "", 14, left=True))
        tabs.append(panel(name, (250, 119), (480, 238), kids, anchor=[0.5, 0.5], visible=False))
    adv = panel("Panel_Tab", (0, 482), (500, 278),
                [button(b, (70 + 120 * i, 256), (112, 32), fontSize=15)
                 for i, b in enumerate(["BtnNormal", "BtnRetract", "BtnCColor", "BtnOther"])] + tabs,
                clipping=True)
    setup = panel("PanelSetUp", (0, 0), (500, 482), [
        node("Sprite", "Sprtbg", (250, 482), (500, 482), image="image/bg_dayincanshu.png", anchor=[0.5, 1]),
        button("BtnOK", (170, 30), (140, 40)), button("BtnCancel", (330, 30), (140, 40)),
    ])
    L, V = 30, 170  # label column, value column
    root_kids = [
        text("Text_5", (250, 452), "", 20),
        text("TextPrinterType", (L, 412), "", 16, left=True), text("TextPrinterName", (V, 412), "", 16, left=True),
        text("TextMaterial", (L, 376), "", 16, left=True),
        text("TextPrintQuality", (L, 284), "", 16, left=True),
        node("Sprite", "SprtZhiliangBg", (305, 284), (290, 44), image="image/bg_quality.png"),
        button("BtnLow", (210, 284), (88, 34), fontSize=16), button("BtnMid", (305, 284), (88, 34), fontSize=16),
        button("BtnHigh", (400, 284), (88, 34), fontSize=16),
        text("TextFilename", (L, 240), "", 16, left=True),
        image("ImageTextBg", (300, 240), (260, 30), file="image/input3.png"),
        field("TextFieldFileName", (300, 240), (250, 28), maxLength=16),
        text("TextPlatForm", (L, 198), "", 16, left=True), image("ImageTextPlatBg", (210, 198), (70, 30)),
        field("TextFieldPlatform", (210, 198), (64, 28), numbersOnly=True, maxLength=3, hAlign="center"),
        text("TextExtrudeTemp", (265, 198), "", 16, left=True), image("ImageTextExtrudeBg", (440, 198), (70, 30)),
        field("TextFieldExtrude", (440, 198), (64, 28), numbersOnly=True, maxLength=3, hAlign="center"),
        text("TextPlatFormMesh", (L, 156), "", 16, left=True),
        # Each mesh box shows the shape it chooses right after it; the pairs stand apart.
        check("CheckBoxMeshTri", (V + 10, 156)), node("ImageView", "ImageMeshTri", (V + 35, 156), (22, 22),
                                                     image="image/mesh_tri.png"),
        check("CheckBoxMeshHex", (V + 68, 156)), node("ImageView", "ImageMeshHex", (V + 93, 156), (22, 22),
                                                     image="image/mesh_hex.png"),
        check("CheckBoxMeshSin", (V + 126, 156)), node("ImageView", "ImageMeshSin", (V + 151, 156), (22, 22),
                                                      image="image/mesh_sin.png"),
        text("TextMeshTri_2", (342, 156), "", 16, left=True), image("ImageDensityBg", (440, 156), (70, 30)),
        field("TextFieldDensity", (440, 156), (64, 28), numbersOnly=True, maxLength=4, hAlign="center"),
        # Three switches, each box right before its own caption, with room between the pairs.
        check("CheckBoxSlicer", (L + 14, 114)), text("TextPath", (L + 32, 114), "", 16, left=True),
        check("CheckBoxFan", (214, 114)), text("TextFan", (232, 114), "", 16, left=True),
        check("CheckBoxBrim", (334, 114)), text("TextBrim", (352, 114), "", 16, left=True),
        check("CheckBox_Lining", (466, 452), visible=False),
        button("ButtonDefault", (90, 74), (130, 32), fontSize=16),
        button("ButtonAdv", (410, 74), (130, 32), fontSize=16),
    ]
    return panel("PrintParalayer", (0, 0), (500, 760), [setup] + root_kids + [adv])


SLICE_RESULT = panel("SliceResultLayerNew", (0, 0), (520, 420), [
    panel("PanelResult", (0, 0), (520, 420), [
        node("Sprite", "Sprtbg", (260, 210), (520, 420), image="image/tishikuang.png"),
        text("TextTitle", (260, 390), "", 22),
        text("TextPrintFileName", (30, 330), "", 16, left=True), text("TextName", (180, 330), "", 15, left=True),
        text("TextPrintTime", (30, 290), "", 16, left=True), text("TextTime", (180, 290), "", 15, left=True),
        text("TextPrintMaterial", (30, 250), "", 16, left=True), text("TextMaterial", (180, 250), "", 15, left=True),
        node("ImageView", "ImageFinsh", (440, 290), (80, 80), image="image/finish.png"),
        node("LoadingBar", "LoadingBar_Process", (260, 200), (440, 16), image="image/loading_bar.png"),
        text("Text_Tip", (30, 160), "", 14, left=True),
        button("ButtonSend", (77, 50), (118, 40), fontSize=17), button("ButtonCancel", (199, 50), (118, 40), fontSize=17),
        button("ButtonExportGcode", (321, 50), (118, 40), fontSize=17),
        button("ButtonPreview", (443, 50), (118, 40), fontSize=17),
    ]),
    node("Slider", "SliderLayer", (260, 110), (440, 20), bar="image/slider_bar.png",
         progress="image/slider_progress.png", ball="image/slider_ball.png"),
])


def layer_setting():
    # 620 x 600. The chart (Panel_1) on the left: ten rows from the bottom, each with its
    # group check box, its bar and its boundary field (the steppers are placed by code to
    # the right of the fields). "TextField_9", the total height, sits above the rows. The
    # colour picker (placed by code at 310, 240), the extruder buttons and the RGB fields
    # take the right side.
    chart = []
    for k in range(10):
        y = 31 + 42 * k
        chart.append(check("Check0_%d" % k, (15, y)))
        chart.append(button("Button_l%d" % k, (50, y), (32, 40), normal="image/input2.png",
                            pressed="image/input2.png", disabled="image/input2.png", capInsets=[6, 6, 8, 8]))
        chart.append(field("TextField_%d" % k, (105, y if k < 9 else 425), (60, 26), numbersOnly=True, maxLength=4,
                           hAlign="center", fontSize=15))
    chart.append(text("Text_Unit", (140, 425), "mm", 15, left=True))
    root = [text("Text_Title", (310, 572), "", 22),
            panel("Panel_1", (10, 60), (200, 440), chart)]
    # The mode buttons show the bands they make (image/layer_mode_*.png), the same in every
    # language; the heights are millimetres, said once beside the total height.
    root += [button("Button_%d" % k, (120 + 95 * (k - 1), 530), (84, 32),
                    children=[node("ImageView", "ImageMode%d" % k, (42, 16), (20, 28),
                                   image="image/layer_mode_%d.png" % (k - 1))]) for k in range(1, 6)]
    root += [button("Button_Left", (450, 470), (44, 30), normal="image/input2.png", pressed="image/input2.png",
                    disabled="image/input2.png", capInsets=[6, 6, 8, 8]),
             text("Text_Left", (482, 470), "", 16, left=True),
             button("Button_Right", (450, 420), (44, 30), normal="image/input2.png", pressed="image/input2.png",
                    disabled="image/input2.png", capInsets=[6, 6, 8, 8]),
             text("Text_Right", (482, 420), "", 16, left=True)]
    for i, n in enumerate(["TextField_R", "TextField_G", "TextField_B"]):
        root += [text("Text_%s" % n[-1], (265 + 80 * i, 155), n[-1], 15),
                 image("ImageRgb%d" % i, (265 + 80 * i, 130), (64, 30)),
                 field(n, (265 + 80 * i, 130), (58, 28), numbersOnly=True, maxLength=3, hAlign="center")]
    root += [button("ButtonOK", (220, 40), (150, 44)), button("ButtonCancel", (420, 40), (150, 44))]
    return panel("layerSetting", (0, 0), (620, 600), root, bgColor=[255, 255, 255], bgOpacity=255)


def print_screen():
    # The current printer, under the job list and lined up with it: each value beside its
    # caption, dark on white like the lists.
    cur = panel("Panel_CurPrinter", (-170, -90), (360, 200), grid([
        text(n, (0, 0), "", 15, left=True)
        for n in ["Text_job", "Text_JobID", "Text_Time", "Text_remainTime", "Text_ExtrueTmpTitle", "Text_ExtrueTmp",
                  "Text_PlatTmpTitle", "Text_PlatTmp"]
    ], (14, 182), 2, (170, 28)) + grid([button(b, (0, 0), (100, 36)) for b in ["Button_Stop", "Button_Cancel", "Button_Job"]],
                                      (65, 34), 3, (115, 0)), bgColor=[255, 255, 255], bgOpacity=255)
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
        # The screen places both at the top right corner; anchored at their right edge they
        # stay inside the window.
        # At most 70 wide: the greeting ends 70 points left of its right edge.
        button("Button_Login", (1760, 1060), (70, 40), anchor=[1, 0.5], fontSize=12),
        text("Text_Username", (1710, 1040), "", 16, anchor=[1, 0.5], hAlign="right", textColor=[255, 255, 255]),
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
    node("ScrollView", "ScrollView_1", (20, 80), (360, 220), anchor=[0, 0], direction="vertical", innerSize=[360, 400],
         children=[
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
