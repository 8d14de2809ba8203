#!/usr/bin/env python3
"""Writes the four word tables (resources/fonts/*Words.plist) from the one table below.

Each row: key, English, Chinese, Japanese, Korean. Keys are kept exactly as the program
looks them up, odd spellings included. Button and caption texts stay short: they sit on
fixed-size buttons. Run from anywhere; the files are rewritten whole.
"""
import os
from xml.sax.saxutils import escape

COMPANY = "Keldarwood Corporation"

WORDS = [
    # Message boxes and common buttons.
    ("TIP_TIP", "Notice", "提示", "お知らせ", "알림"),
    ("TIP_WARNING", "Warning", "警告", "警告", "경고"),
    ("TIP_OK", "OK", "确定", "OK", "확인"),
    ("TIP_CANCEL", "Cancel", "取消", "キャンセル", "취소"),
    ("TIP_SAVE", "Save", "保存", "保存", "저장"),
    ("TIP_OPENFAIL", "The file could not be opened.", "无法打开该文件。", "ファイルを開けませんでした。", "파일을 열 수 없습니다."),
    ("TIP_SAVESUC", "Saved successfully.", "保存成功。", "保存しました。", "저장했습니다."),
    ("TIP_SAVEFAIL", "The file could not be saved.", "保存失败。", "保存できませんでした。", "저장하지 못했습니다."),
    ("TIP_WIDTH", "Width", "宽度", "幅", "너비"),
    ("TIP_LENGTH", "Length", "长度", "長さ", "길이"),
    ("TIP_HEIGHT", "Height", "高度", "高さ", "높이"),
    ("TIP_SLCIERESULT", "File name", "文件名", "ファイル名", "파일 이름"),
    ("CANCEL", "Cancel", "取消", "中止", "취소"),
    ("START", "Resume", "继续", "再開", "재개"),
    ("PAUSE", "Pause", "暂停", "一時停止", "일시 정지"),
    ("WELCOME", "Welcome", "欢迎", "ようこそ", "환영합니다"),
    # Files.
    ("FILE_SAVE", "Save the current project first?", "是否先保存当前工程?", "現在のプロジェクトを先に保存しますか?", "현재 프로젝트를 먼저 저장하시겠습니까?"),
    ("FILEDLG_IMPORT", "Import", "导入", "インポート", "가져오기"),
    ("FILEDLG_OPEN", "Open project", "打开工程", "プロジェクトを開く", "프로젝트 열기"),
    ("FILEDLG_SAVE", "Save project", "保存工程", "プロジェクトを保存", "프로젝트 저장"),
    ("FILEDLG_EXPORT", "Export", "导出", "エクスポート", "내보내기"),
    ("FILEDLG_NOTOOL", "The file dialog cannot be shown: install the package zenity.", "无法显示文件对话框:请安装 zenity 软件包。", "ファイルダイアログを表示できません。zenity パッケージを入れてください。", "파일 대화 상자를 열 수 없습니다. zenity 패키지를 설치하세요."),
    ("IMPORT_CONTOURLINEERR", "No outlines could be read from this file.", "无法从该文件读取轮廓。", "このファイルから輪郭を読み込めませんでした。", "이 파일에서 윤곽선을 읽지 못했습니다."),
    # Design screen.
    ("MAIN_TEXT", "Text", "文字", "文字", "문자"),
    ("MAIN_IMPORT", "Import", "导入", "インポート", "가져오기"),
    ("MAIN_MIRROR", "Mirror", "镜像", "反転", "대칭"),
    ("MAIN_3D", "Build 3D", "生成3D", "3D作成", "3D 생성"),
    ("MAIN_OUTLINE", "Outlines", "导出轮廓", "輪郭出力", "윤곽 출력"),
    ("MAIN_PRINT", "Print", "打印", "印刷", "인쇄"),
    ("MAIN_SCALE", "Size", "尺寸", "サイズ", "크기"),
    ("MAIN_RATIO", "Keep ratio", "保持比例", "比率を固定", "비율 유지"),
    ("MAIN_TOP", "Top", "顶部", "上部", "윗부분"),
    ("MAIN_BUTTOM", "Bottom", "底部", "下部", "아랫부분"),
    ("MAIN_UNIT", "Unit: mm", "单位:mm", "単位:mm", "단위: mm"),
    ("MAIN_LEANDOWN", "Lean distance", "倾斜距离", "傾斜距離", "기울기 거리"),
    ("MORE_NEW", "New", "新建", "新規", "새로 만들기"),
    ("MORE_OPEN", "Open", "打开", "開く", "열기"),
    ("MORE_SAVE", "Save", "保存", "保存", "저장"),
    ("MORE_IMPORT", "Import", "导入", "インポート", "가져오기"),
    ("MORE_HELP", "Language", "语言", "言語", "언어"),
    ("MORE_ABOUT", "About", "关于", "情報", "정보"),
    ("LANG_EN", "English", "English", "English", "English"),
    ("LANG_CH", "中文", "中文", "中文", "中文"),
    ("LANG_JA", "日本語", "日本語", "日本語", "日本語"),
    ("LANG_KR", "한국어", "한국어", "한국어", "한국어"),
    ("STEP_ERR", "The step height is too small, so the step is left out.", "台阶高度太小,已取消台阶。", "段の高さが小さすぎるため、段を省きました。", "단 높이가 너무 작아 단을 생략했습니다."),
    ("CTEATE_MODELERR", "Some letters could not be built.", "部分字母无法生成模型。", "一部の文字をモデルにできませんでした。", "일부 글자로 모델을 만들지 못했습니다."),
    ("MODEL_OUTOF", "The design would exceed 1,000,000 faces; the model was not added.", "设计将超过 1,000,000 个面,未添加该模型。", "デザインが 1,000,000 面を超えるため、モデルを追加しませんでした。", "디자인이 1,000,000개 면을 넘게 되어 모델을 추가하지 않았습니다."),
    ("STR_MODE_NAME", "Model", "模型", "モデル", "모델"),
    # Typed-text dialog.
    ("TEXTDLG_TILE", "Add text", "添加文字", "文字の追加", "문자 추가"),
    ("TEXTDLG_WORD", "Text", "文字", "文字", "문자"),
    ("TEXTDLG_FONT", "Font", "字体", "フォント", "글꼴"),
    ("TEXTDLG_FSIZE", "Size", "字号", "サイズ", "크기"),
    ("TEXTDLG_FSPACE", "Spacing", "字距", "字間", "자간"),
    ("TEXTDLG_PLACEHODER", "Type text here", "请输入文字", "文字を入力", "문자를 입력하세요"),
    # Outline export.
    ("OUTLINE_TILE", "Export outlines", "导出轮廓", "輪郭のエクスポート", "윤곽선 내보내기"),
    ("OUTLINE_UP", "Top", "顶部", "上面", "윗면"),
    ("OUTLINE_DOWN", "Bottom", "底部", "底面", "밑면"),
    ("OUTLINE_IN", "Inner outline", "内轮廓", "内側の輪郭", "안쪽 윤곽"),
    ("OUTLINE_OUT", "Outer outline", "外轮廓", "外側の輪郭", "바깥쪽 윤곽"),
    ("OUTLINE_SCALE", "Offset (%)", "偏移 (%)", "オフセット (%)", "오프셋 (%)"),
    # About dialog.
    ("ABOUT_TITLE", "About", "关于", "このソフトについて", "정보"),
    ("ABOUT_VERSION", "Version ", "版本 ", "バージョン ", "버전 "),
    ("ABOUT_TEL", "Support: see the help pages on our web site", "技术支持:请访问我们网站的帮助页面", "サポート:当社ウェブサイトのヘルプをご覧ください", "지원: 웹사이트의 도움말을 참고하세요"),
    ("ABOUT_RIGHT", "Copyright © %s. All rights reserved." % COMPANY, "版权所有 © %s。保留所有权利。" % COMPANY, "Copyright © %s. All rights reserved." % COMPANY, "Copyright © %s. All rights reserved." % COMPANY),
    # Print-parameter dialog.
    ("PRINT_SET", "Print settings", "打印设置", "印刷設定", "인쇄 설정"),
    ("PRINT_TYPE", "Printer", "打印机", "プリンター", "프린터"),
    ("PRINT_MATERIAL", "Material", "材料", "材料", "재료"),
    ("PRINT_MATRIAL_PLA", "PLA", "PLA", "PLA", "PLA"),
    ("PRINT_MATRIAL_QVB", "QVF", "QVF", "QVF", "QVF"),
    ("PRINT_QUANTITY", "Quality", "打印质量", "品質", "품질"),
    ("PRINT_QUANTITY_L", "Low", "低", "低", "낮음"),
    ("PRINT_QUANTITY_M", "Medium", "中", "中", "보통"),
    ("PRINT_QUANTITY_H", "High", "高", "高", "높음"),
    ("PARA_PlatForm", "Bed temp.", "平台温度", "ベッド温度", "베드 온도"),
    ("PARA_ExtrudeTemp", "Nozzle temp.", "喷头温度", "ノズル温度", "노즐 온도"),
    ("PARA_PlatFormMesh", "Infill", "填充", "充填", "채움"),
    ("PARA_PlatFormMesh2", "Density", "密度", "密度", "밀도"),
    ("PARA_SPath", "Slicer mode", "切片模式", "スライス方式", "슬라이스 방식"),
    ("PARA_Fan", "Fan", "风扇", "ファン", "팬"),
    ("PARA_Brim", "Brim", "裙边", "ブリム", "브림"),
    ("PRAR_DLG_BRIM1", "Brim", "裙边", "ブリム", "브림"),
    ("PRAR_DLG_BRIM2", "Base plate", "底板", "ベース板", "바닥판"),
    ("PARA_BTNDEFAULT", "Defaults", "默认值", "初期値", "기본값"),
    ("PARA_BTNADVANCE", "Advanced", "高级", "詳細", "고급"),
    ("PARA_NORMAL", "General", "常规", "一般", "일반"),
    ("PARA_RETRACT", "Retract", "回抽", "リトラクト", "리트랙트"),
    ("PARA_CHGCOLOR", "Colour change", "换色", "色替え", "색 변경"),
    ("PARA_OTHER", "Other", "其他", "その他", "기타"),
    ("TABNORMAL_LAYER", "Layer height (mm)", "层高 (mm)", "積層ピッチ (mm)", "층 높이 (mm)"),
    ("TABNORMAL_EXTRUDE", "Extrusion (%)", "挤出量 (%)", "押出量 (%)", "압출량 (%)"),
    ("TABNORMAL_SPEED", "Speed (mm/s)", "打印速度 (mm/s)", "速度 (mm/s)", "속도 (mm/s)"),
    ("TABNORMAL_TSPEED", "Travel speed (mm/s)", "空走速度 (mm/s)", "移動速度 (mm/s)", "이동 속도 (mm/s)"),
    ("TABNORMAL_ZVAL", "Z offset (mm)", "Z 偏移 (mm)", "Z オフセット (mm)", "Z 오프셋 (mm)"),
    ("TABNORMAL_1EXTRUDE", "First layer extrusion (%)", "首层挤出 (%)", "初層押出 (%)", "첫 층 압출 (%)"),
    ("TABNORMAL_1SPEED", "First layer speed (mm/s)", "首层速度 (mm/s)", "初層速度 (mm/s)", "첫 층 속도 (mm/s)"),
    ("TAB2_RE_SPEED", "Retract speed (mm/s)", "回抽速度 (mm/s)", "リトラクト速度 (mm/s)", "리트랙트 속도 (mm/s)"),
    ("TAB2_RE_LEN", "Retract length (mm)", "回抽长度 (mm)", "リトラクト長 (mm)", "리트랙트 길이 (mm)"),
    ("TAB2_RE_SSPEED", "Prime speed (mm/s)", "回填速度 (mm/s)", "プライム速度 (mm/s)", "프라임 속도 (mm/s)"),
    ("TAB2_RE_SLEN", "Prime length (mm)", "回填长度 (mm)", "プライム長 (mm)", "프라임 길이 (mm)"),
    ("TAB2_RE_EXTRUDERLEN", "Extra prime (mm)", "额外挤出 (mm)", "追加押出 (mm)", "추가 압출 (mm)"),
    ("TABCC_SPEED", "Change speed (%)", "换色速度 (%)", "色替え速度 (%)", "색 변경 속도 (%)"),
    ("TABCC_LEN", "Purge length (mm)", "废料长度 (mm)", "パージ長 (mm)", "퍼지 길이 (mm)"),
    ("TABCC_HEIGHT", "Purge height (mm)", "废料高度 (mm)", "パージ高さ (mm)", "퍼지 높이 (mm)"),
    ("TABCC_OFFSET", "Purge offset (mm)", "废料偏移 (mm)", "パージ位置ずれ (mm)", "퍼지 오프셋 (mm)"),
    ("TABCC_POSX", "Wall X (mm)", "废料墙 X (mm)", "ウォール X (mm)", "벽 X (mm)"),
    ("TABCC_POSY", "Wall Y (mm)", "废料墙 Y (mm)", "ウォール Y (mm)", "벽 Y (mm)"),
    ("TABCC_MOD", "Purge mode", "废料方式", "パージ方式", "퍼지 방식"),
    ("TABCC_MODSPIN", "Spiral", "螺旋", "らせん", "나선"),
    ("TABCC_MODWALL", "Wall", "废料墙", "ウォール", "벽"),
    ("TABOTHER_AREA", "Slow-down (mm)", "减速距离 (mm)", "減速距離 (mm)", "감속 거리 (mm)"),
    ("TABOTHER_STARTSPEED", "Start speed (%)", "起步速度 (%)", "開始速度 (%)", "시작 속도 (%)"),
    ("TABOTHER_STARTDIS", "Start distance (mm)", "起步距离 (mm)", "開始距離 (mm)", "시작 거리 (mm)"),
    ("TABOTHER_HANGESPEED", "Overhang speed (%)", "悬空速度 (%)", "オーバーハング速度 (%)", "오버행 속도 (%)"),
    ("TABOTHER_ACC", "Travel accel. (mm/s²)", "空走加速度 (mm/s²)", "移動加速度 (mm/s²)", "이동 가속도 (mm/s²)"),
    ("TABOTHER_ZSPEED", "Z speed (mm/s)", "Z 速度 (mm/s)", "Z 速度 (mm/s)", "Z 속도 (mm/s)"),
    ("TABOTHER_ZACC", "Z accel. (mm/s²)", "Z 加速度 (mm/s²)", "Z 加速度 (mm/s²)", "Z 가속도 (mm/s²)"),
    # Slicing and its result.
    ("SLICING_TIP", "Slicing, please wait...", "正在切片,请稍候...", "スライス中です。お待ちください...", "슬라이스 중입니다. 잠시 기다리세요..."),
    ("SLICING_ERR", "Slicing failed.", "切片失败。", "スライスに失敗しました。", "슬라이스에 실패했습니다."),
    ("OVER_HANG", "A model stands above the bed; it will print in the air.", "有模型悬空,将在空中打印。", "造形台から浮いているモデルがあります。", "베드 위에 떠 있는 모델이 있습니다."),
    ("PRINT_SLICE", "Slicing result", "切片结果", "スライス結果", "슬라이스 결과"),
    ("PRINT_TIME", "Print time", "打印时间", "印刷時間", "인쇄 시간"),
    ("PRINT_CONSUME", "Filament", "耗材用量", "材料使用量", "재료 사용량"),
    ("PRINT_SEND", "Send", "发送", "送信", "전송"),
    ("PRINT_EXPORT", "Export", "导出", "エクスポート", "내보내기"),
    ("PRINT_PREVIEW", "Preview", "预览", "プレビュー", "미리 보기"),
    ("STR_HOUR", "h", "小时", "時間", "시간"),
    ("STR_METER", "m", "米", "m", "m"),
    ("LAYERDLG_NOHEIGHT", "The body has no height to divide into colour bands.", "模型没有可分层的高度。",
     "色分けする高さがありません。", "색으로 나눌 높이가 없습니다."),
    ("TIP_PACKAGE_NOKEY", "Export is not set up on this computer: the package password is missing.",
     "此电脑未设置导出:缺少文件包密码。", "このコンピューターではエクスポートが設定されていません(パッケージのパスワードがありません)。",
     "이 컴퓨터에는 내보내기가 설정되지 않았습니다: 패키지 암호가 없습니다."),
    # Print screen.
    ("PRINT_GENJOB", "Print", "生成任务", "ジョブ作成", "작업 생성"),
    ("PRINT_ADD", "Add printer", "添加打印机", "プリンター追加", "프린터 추가"),
    ("PRINT_CLOUD", "Cloud", "云平台", "クラウド", "클라우드"),
    ("PRINT_JOBNAME", "Job", "任务", "ジョブ", "작업"),
    ("PRINT_RTIME", "Time left", "剩余时间", "残り時間", "남은 시간"),
    ("PRINT_MOREJOB", "Jobs", "任务列表", "ジョブ一覧", "작업 목록"),
    ("PRINT_MODELLIST", "Models", "模型列表", "モデル一覧", "모델 목록"),
    ("PRINT_OUT", "A model lies outside the print bed. Print anyway?", "有模型超出打印平台,是否继续?", "造形台からはみ出したモデルがあります。続けますか?", "베드를 벗어난 모델이 있습니다. 계속할까요?"),
    ("PRINT_EXTRUDE", "The models differ in height or layer colours. Print anyway?", "模型高度或分层颜色不一致,是否继续?", "モデルの高さか層の色が異なります。続けますか?", "모델의 높이나 층 색상이 다릅니다. 계속할까요?"),
    ("PRINT_OVERLAP", "Some letters overlap. Print anyway?", "有字体重叠,是否继续?", "文字が重なっています。続けますか?", "글자가 겹칩니다. 계속할까요?"),
    ("WORDFORWORD_ERR", "A letter is larger than the print bed.", "有字体大于打印平台。", "造形台より大きい文字があります。", "베드보다 큰 글자가 있습니다."),
    ("PRINT_DETAIL_NAME", "Name", "名称", "名前", "이름"),
    ("PRINT_DETAIL_ST", "State", "状态", "状態", "상태"),
    ("PRINT_DETAIL_TASK", "Jobs", "任务数", "ジョブ数", "작업 수"),
    ("PRINT_DETAIL_PROCESS", "Progress", "进度", "進捗", "진행률"),
    ("JOB_TIME", "Time", "时间", "時間", "시간"),
    ("PSTATE_READY", "Ready", "就绪", "待機中", "대기"),
    ("PSTATE_BUSY", "Busy", "忙碌", "使用中", "작업 중"),
    ("PSTATE_OFFLINE", "Offline", "离线", "オフライン", "오프라인"),
    ("PSTATE_ERR", "Error", "故障", "エラー", "오류"),
    ("JSTATE_PENDING", "Waiting", "等待中", "待機中", "대기 중"),
    ("JSTATE_PRINTING", "Printing", "打印中", "印刷中", "인쇄 중"),
    ("JSTATE_PAUSED", "Paused", "已暂停", "一時停止", "일시 정지"),
    ("JSTATE_DOWNLOADING", "Downloading", "下载中", "ダウンロード中", "다운로드 중"),
    ("JSTATE_COMPLETED", "Done", "已完成", "完了", "완료"),
    ("JSTATE_CANCELED", "Cancelled", "已取消", "キャンセル済み", "취소됨"),
    ("JSTATE_ERROR", "Error", "出错", "エラー", "오류"),
    ("LOCALJOB", "Local job", "本地任务", "ローカルジョブ", "로컬 작업"),
    ("PRINT_PAUSE", "The print is paused.", "打印已暂停。", "印刷を一時停止しました。", "인쇄를 일시 정지했습니다."),
    ("PRINT_START", "The print has started.", "打印已开始。", "印刷を開始しました。", "인쇄를 시작했습니다."),
    ("PRINT_CANCEL", "The print is cancelled.", "打印已取消。", "印刷を中止しました。", "인쇄를 취소했습니다."),
    ("JOB_SEND_SUC", "The job has been sent.", "任务已发送。", "ジョブを送信しました。", "작업을 보냈습니다."),
    ("JOB_SEND_FAIL", "The job could not be sent. Choose a printer first.", "任务发送失败,请先选择打印机。", "ジョブを送信できません。先にプリンターを選んでください。", "작업을 보내지 못했습니다. 먼저 프린터를 선택하세요."),
    # Print screen: layout buttons and the break-up notice.
    ("PRINT_RETURN", "Back", "返回", "戻る", "돌아가기"),
    ("PRINT_MOVE", "Move", "移动", "移動", "이동"),
    ("PRINT_ROTATE", "Rotate", "旋转", "回転", "회전"),
    ("PRINT_FACE", "Lay flat", "贴平", "面で置く", "면 놓기"),
    ("PRINT_BREAKUP", "Split", "拆分", "分割", "분할"),
    ("PRINT_ONEWORD", "By letter", "逐字排列", "文字ごと", "글자별"),
    ("PRINT_BREAKUP_SMALL", "Pieces 0.5 mm high or less were left out.", "高度不超过 0.5 毫米的部件已略去。",
     "高さ 0.5 mm 以下の部品は省きました。", "높이 0.5mm 이하의 조각은 뺐습니다."),
    # Layer colours.
    ("LAYERDLG_TITLE", "Layer colours", "分层颜色", "層の色", "층 색상"),
    ("LAYERDLG_LEFT", "Left", "左喷头", "左", "왼쪽"),
    ("LAYERDLG_RIGHT", "Right", "右喷头", "右", "오른쪽"),
    # Account, printers, update.
    ("LOGIN_DLG_TITLE", "Log in", "登录", "ログイン", "로그인"),
    ("LOGIN_DLG_UNAME", "User name", "用户名", "ユーザー名", "사용자 이름"),
    ("LOGIN_DLG_PSW", "Password", "密码", "パスワード", "비밀번호"),
    ("LOGIN_DLG_LOGIN", "Log in", "登录", "ログイン", "로그인"),
    ("LOGIN_DLG_REG", "Register", "注册", "登録", "가입"),
    ("ADDPRINT_TITLE", "Add printer", "添加打印机", "プリンターの追加", "프린터 추가"),
    ("ADDPRINT_REG", "Code", "注册码", "登録コード", "등록 코드"),
    ("ADDPRINT_NAME", "Name", "名称", "名前", "이름"),
    ("ADDPRINT_REGPLACE", "6-character code", "6位注册码", "6文字のコード", "6자리 코드"),
    ("ADDPRINT_NAMEPLACE", "Printer name", "打印机名称", "プリンター名", "프린터 이름"),
    ("ADDPRINTER_ERR", "The printer could not be added.", "添加打印机失败。", "プリンターを追加できませんでした。", "프린터를 추가하지 못했습니다."),
    ("UPDATE_TITLE", "New version", "新版本", "新しいバージョン", "새 버전"),
    ("UPDATE_BTN", "Update", "更新", "更新", "업데이트"),
    # Words of the cloud service (its replies name these keys).
    ("server_failed", "The server could not be reached. Please try again later.", "无法连接服务器,请稍后再试。", "サーバーに接続できません。しばらくしてからもう一度お試しください。", "서버에 연결할 수 없습니다. 잠시 후 다시 시도하세요."),
    ("server_user_err1", "This user name is not registered.", "该用户名未注册。", "このユーザー名は登録されていません。", "등록되지 않은 사용자 이름입니다."),
    ("server_user_err2", "The password is wrong.", "密码错误。", "パスワードが違います。", "비밀번호가 틀렸습니다."),
    ("server_user_err3", "This account is locked.", "该账号已被锁定。", "このアカウントはロックされています。", "잠긴 계정입니다."),
    ("server_user_err4", "This account is not activated yet.", "该账号尚未激活。", "このアカウントはまだ有効になっていません。", "아직 활성화되지 않은 계정입니다."),
    ("server_user_err5", "Please log in again.", "请重新登录。", "もう一度ログインしてください。", "다시 로그인하세요."),
    ("server_user_err6", "Login failed: the server did not answer.", "登录失败:服务器没有响应。", "ログインできません:サーバーから応答がありません。", "로그인 실패: 서버가 응답하지 않습니다."),
    ("msg_email_err", "Enter an e-mail address or a phone number.", "请输入邮箱或手机号。", "メールアドレスか電話番号を入力してください。", "이메일 주소나 전화번호를 입력하세요."),
    ("msg_psw_err1", "The password needs at least 6 characters.", "密码至少需要6位。", "パスワードは6文字以上必要です。", "비밀번호는 6자 이상이어야 합니다."),
    ("printer_add_err1", "The code has 6 characters.", "注册码应为6位。", "コードは6文字です。", "코드는 6자입니다."),
    ("printer_add_err2", "Enter a printer name.", "请输入打印机名称。", "プリンター名を入力してください。", "프린터 이름을 입력하세요."),
    ("printer_add_err3", "This code is not known.", "注册码无效。", "このコードは無効です。", "유효하지 않은 코드입니다."),
    ("printer_add_err4", "This printer is registered already.", "该打印机已注册。", "このプリンターは登録済みです。", "이미 등록된 프린터입니다."),
    ("job_err_printer", "The printer was not found.", "找不到该打印机。", "プリンターが見つかりません。", "프린터를 찾을 수 없습니다."),
    ("job_err_state", "The job cannot do that in its present state.", "任务当前状态下无法执行该操作。", "ジョブの現在の状態ではできません。", "현재 작업 상태에서는 할 수 없습니다."),
    ("job_err_offline", "The printer is offline.", "打印机离线。", "プリンターがオフラインです。", "프린터가 오프라인입니다."),
    # Project files and import of the design screen.
    ("FILE_NOSAVE", "Don't save", "不保存", "保存しない", "저장 안 함"),
    ("IMPORT_STLERR", "This STL file could not be read.", "无法读取该 STL 文件。", "この STL ファイルを読み込めませんでした。", "이 STL 파일을 읽지 못했습니다."),
    # Cloud client: refusals of malformed requests.
    ("PRINT_CANCEL_ASK", "Stop the print in progress? It cannot be resumed.", "确定停止正在进行的打印吗?停止后无法继续。", "進行中の印刷を中止しますか?再開はできません。", "진행 중인 인쇄를 중지할까요? 다시 이어서 할 수 없습니다."),
    ("server_bad_request", "The server did not accept the request.", "服务器不接受该请求。", "サーバーが要求を受け付けませんでした。", "서버가 요청을 받아들이지 않았습니다."),
]

FILES = ["EnglishWords.plist", "ChineseWords.plist", "JapaneseWords.plist", "KoreaWords.plist"]


def write_table(path, column):
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">',
        '<plist version="1.0">',
        "<array>",
        "    <dict>",
    ]
    for row in WORDS:
        lines.append("        <key>%s</key>" % escape(row[0]))
        lines.append("        <string>%s</string>" % escape(row[column]))
    lines += ["    </dict>", "</array>", "</plist>", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def main():
    keys = [row[0] for row in WORDS]
    if len(keys) != len(set(keys)):
        raise SystemExit("duplicate key in the word table")
    for row in WORDS:
        if len(row) != 5 or not all(row[1:]):
            raise SystemExit("incomplete row: %r" % (row,))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "fonts")
    for column, name in enumerate(FILES, start=1):
        write_table(os.path.join(out, name), column)


if __name__ == "__main__":
    main()
