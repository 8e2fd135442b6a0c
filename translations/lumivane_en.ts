<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>Comparisons</name>
    <message>
        <source>比較 %1 を追加できません: %2</source>
        <translation>Cannot add the comparison %1: %2</translation>
    </message>
    <message>
        <source>%1 件を超える記録があります</source>
        <translation>it holds more than %1 records</translation>
    </message>
    <message>
        <source>%1 点を超える記録があります</source>
        <translation>it has records of more than %1 points</translation>
    </message>
    <message>
        <source>比較 %1 を読み込めません</source>
        <translation>Cannot read the comparison %1</translation>
    </message>
    <message>
        <source>%1 は lvtdata ドキュメントではありません</source>
        <translation>%1 is not an lvtdata document</translation>
    </message>
    <message>
        <source>比較は %1 個まで表示できます。追加するには、一覧の右クリックで削除してください</source>
        <translation>At most %1 comparisons can be shown. To add one, remove one first (right-click the list)</translation>
    </message>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>（メモリが足りません）</source>
        <translation> (out of memory)</translation>
    </message>
</context>
<context>
    <name>Form</name>
    <message>
        <source>検出</source>
        <translation>Detect</translation>
    </message>
    <message>
        <source>解除</source>
        <translation>Release</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>ーーーーーーーーーー</source>
        <translation>----------</translation>
    </message>
    <message>
        <source>生データ</source>
        <translation>Raw</translation>
    </message>
    <message>
        <source>ホワイト</source>
        <translation>White</translation>
    </message>
    <message>
        <source>ダーク</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>生、ホワイト</source>
        <translation>Raw, white</translation>
    </message>
    <message>
        <source>正規化データ</source>
        <translation>Normalised</translation>
    </message>
    <message>
        <source>正規化、生</source>
        <translation>Normalised, raw</translation>
    </message>
    <message>
        <source>正規化、ホワイト</source>
        <translation>Normalised, white</translation>
    </message>
    <message>
        <source>生データ 感度補正</source>
        <translation>Raw, sensitivity</translation>
    </message>
    <message>
        <source>記録</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>記録処理</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>露光時間(us) 平均</source>
        <translation>Exposure(us) Avg</translation>
    </message>
    <message>
        <source>生データ処理</source>
        <translation>Raw data</translation>
    </message>
    <message>
        <source>ダークを引く</source>
        <translation>Subtract dark</translation>
    </message>
    <message>
        <source>感度補正曲線</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>ホワイト登録</source>
        <translation>Set white</translation>
    </message>
    <message>
        <source>ダーク登録</source>
        <translation>Set dark</translation>
    </message>
    <message>
        <source>カーソル１</source>
        <translation>Cursor 1</translation>
    </message>
    <message>
        <source>カーソル２</source>
        <translation>Cursor 2</translation>
    </message>
    <message>
        <source>CSV保存</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>縦波長</source>
        <translation>Vertical</translation>
    </message>
    <message>
        <source>LED設定</source>
        <translation>LED Setup</translation>
    </message>
    <message>
        <source>比較</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>比較追加</source>
        <translation>Add</translation>
    </message>
</context>
<context>
    <name>LedPanel</name>
    <message>
        <source>LED設定</source>
        <translation>LED Setup</translation>
    </message>
    <message>
        <source>順に点灯</source>
        <translation>In order</translation>
    </message>
    <message>
        <source>全て点灯</source>
        <translation>All on</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>温度       </source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>基板温度 %1℃</source>
        <translation>Board temperature %1 °C</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>（%1）</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source>装置 %1 が応答しません。応答するまで、その読み取りを飛ばします</source>
        <translation>Instrument %1 does not answer. Its readings are skipped until it answers</translation>
    </message>
    <message>
        <source>装置 %1 の読み取りがすぐに失敗し続けます（外れた可能性があります）。記録を終了しました</source>
        <translation>Reading instrument %1 keeps failing at once (it may have been unplugged). Recording ended</translation>
    </message>
    <message>
        <source>装置 %1 の読み取りがすぐに失敗し続けます（外れた可能性があります）。記録を終了し、それまでの記録を %2 に保存しました</source>
        <translation>Reading instrument %1 keeps failing at once (it may have been unplugged). Recording ended; the series so far was saved to %2</translation>
    </message>
    <message>
        <source>装置 %1 の応答に、測れるはずのない値や欠けがありました。その応答は使いません</source>
        <translation>The reply of instrument %1 held impossible values or was incomplete. That reply is not used</translation>
    </message>
    <message>
        <source>記録ファイル %1 には %2 行が欠けています</source>
        <translation>The record file %1 lacks %2 rows</translation>
    </message>
    <message>
        <source>装置 %1 を読めない間、記録の行を飛ばします</source>
        <translation>Rows are skipped in the recording while instrument %1 cannot be read</translation>
    </message>
    <message>
        <source>ディスクの書き込みが記録に追いつかないため、行を飛ばしています</source>
        <translation>Writing to the disk cannot keep up with the recording: rows are being skipped</translation>
    </message>
    <message>
        <source>記録フォルダが決まりません（HOME も XDG_DATA_HOME も設定されていません）</source>
        <translation>No record folder can be chosen (neither HOME nor XDG_DATA_HOME is set)</translation>
    </message>
    <message>
        <source>記録フォルダ %1 を使えません%2</source>
        <translation>Cannot use the record folder %1%2</translation>
    </message>
    <message>
        <source>フォルダ %1 に記録を始められません。記録を止めました</source>
        <translation>Cannot start recording in the folder %1. Recording stopped</translation>
    </message>
    <message>
        <source>記録ファイル %1 を書き込めませんでした%2。記録を止めました。記録済みの行は、このフォルダで次に記録を始めたときに記録ファイルになります</source>
        <translation>Could not write the record file %1%2. Recording stopped. The rows recorded become a record file the next time recording starts in this folder</translation>
    </message>
    <message>
        <source>記録ファイル %1 を書き込めませんでした%2。記録は保持され、後でもう一度書き込みます</source>
        <translation>Could not write the record file %1%2. The rows are kept and will be written again later</translation>
    </message>
    <message>
        <source>書き込めなかった記録に続けて記録します（新しい記録ファイルは始めません）</source>
        <translation>Recording continues after the rows that could not be written (no new record file is started)</translation>
    </message>
    <message>
        <source>書き終わらなかった記録を記録ファイルにできませんでした%1</source>
        <translation>Could not make the unfinished recording into a record file%1</translation>
    </message>
    <message>
        <source>フォルダ %1 の書き終わらなかった記録を記録ファイルにできませんでした%2</source>
        <translation>Could not make the unfinished recording in the folder %1 into a record file%2</translation>
    </message>
    <message>
        <source>ドキュメント %1 を読み込めませんでした%2</source>
        <translation>Could not read the document %1%2</translation>
    </message>
    <message>
        <source>%1 は lvtdata ドキュメントではありません%2</source>
        <translation>%1 is not an lvtdata document%2</translation>
    </message>
    <message>
        <source>ドキュメント %1 を保存できませんでした%2</source>
        <translation>Could not save the document %1%2</translation>
    </message>
    <message>
        <source>LED 光源（装置 %1）が書き込みを受け付けませんでした</source>
        <translation>The LED source (instrument %1) did not accept the write</translation>
    </message>
    <message>
        <source>メモリが足りません</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>メモリが足りません（%1）</source>
        <translation>Out of memory (%1)</translation>
    </message>
    <message>
        <source>前回書き終わらなかった記録（%1 行）を記録ファイル %2 にしました</source>
        <translation>The recording left unfinished last time (%1 rows) was made into the record file %2</translation>
    </message>
    <message>
        <source>記録ファイル %1 を書き込みました（フォルダ %2）</source>
        <translation>Wrote the record file %1 (folder %2)</translation>
    </message>
    <message>
        <source>記録フォルダを %1 にしました</source>
        <translation>Record folder set to %1</translation>
    </message>
    <message>
        <source>記録中 %1  %2/%3</source>
        <translation>Recording %1  %2/%3</translation>
    </message>
    <message>
        <source>  次のファイルまで %1</source>
        <translation>  next file in %1</translation>
    </message>
</context>
<context>
    <name>RecordViewer</name>
    <message>
        <source>記録内容</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>フォルダの選択</source>
        <translation>Choose Folder</translation>
    </message>
    <message>
        <source>csv保存</source>
        <translation>Save CSV</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>次のファイルは既にあります。置き換えますか？</source>
        <translation>These files already exist. Replace them?</translation>
    </message>
    <message>
        <source>この記録には分光器ヘッドのチャンネルがないため、CSV に書き出すものはありません</source>
        <translation>This record has no spectrometer head channel, so there is nothing to write as CSV</translation>
    </message>
    <message>
        <source>次のファイルを書き込みました:</source>
        <translation>Wrote these files:</translation>
    </message>
    <message>
        <source>%1 は lvlog 記録ファイルではありません（%2）</source>
        <translation>%1 is not an lvlog record file (%2)</translation>
    </message>
    <message>
        <source>%1 を読み込めませんでした（%2）</source>
        <translation>Could not read %1 (%2)</translation>
    </message>
    <message>
        <source>%1 を読み込むためのメモリが足りません</source>
        <translation>Not enough memory to read %1</translation>
    </message>
    <message>
        <source>フォルダ</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>参照</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>継続</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>生データ</source>
        <translation>Raw</translation>
    </message>
    <message>
        <source>正規化</source>
        <translation>Norm.</translation>
    </message>
    <message>
        <source>開始時刻 %1  データ %2/%3  経過 %4 ms</source>
        <translation>Start %1  Row %2/%3  Elapsed %4 ms</translation>
    </message>
</context>
<context>
    <name>SensorEditor</name>
    <message>
        <source>装置に書込みました。ファイルに保存しますか？</source>
        <translation>Written to the instrument. Save to a file as well?</translation>
    </message>
    <message>
        <source>ピクセル波長</source>
        <translation>Pixel wavelengths</translation>
    </message>
    <message>
        <source>シリアル番号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>補正 A0</source>
        <translation>Coef. A0</translation>
    </message>
    <message>
        <source>補正 A1</source>
        <translation>Coef. A1</translation>
    </message>
    <message>
        <source>補正 A2</source>
        <translation>Coef. A2</translation>
    </message>
    <message>
        <source>補正 A3</source>
        <translation>Coef. A3</translation>
    </message>
    <message>
        <source>補正 A4</source>
        <translation>Coef. A4</translation>
    </message>
    <message>
        <source>補正 A5</source>
        <translation>Coef. A5</translation>
    </message>
    <message>
        <source>登録・修正</source>
        <translation>Edit mode</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>登録</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>選択</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>A%1 の「%2」は数値ではありません。数値を入力するか、空にしてください（空は 0 です）。</source>
        <translation>&quot;%2&quot; in A%1 is not a number. Enter a number or leave it empty (empty is 0).</translation>
    </message>
    <message>
        <source>装置 %1 のヘッド（シリアル %2）に書き込みます:
シリアル番号 %3</source>
        <translation>This will be written to the head of instrument %1 (serial %2):
Serial number %3</translation>
    </message>
    <message>
        <source>
ピクセル波長 %1 点</source>
        <translation>
Pixel wavelengths: %1</translation>
    </message>
    <message>
        <source>
よろしいですか？</source>
        <translation>
Go ahead?</translation>
    </message>
    <message>
        <source>%1 は %2 の行です。このヘッドは %3 です。この行の係数を使いますか？</source>
        <translation>%1 is a row for %2. This head is a %3. Use the coefficients of this row?</translation>
    </message>
    <message>
        <source>シリアル番号に書込めない文字があります。</source>
        <translation>The serial number holds characters that cannot be written.</translation>
    </message>
    <message>
        <source>シリアル番号は 15 バイトまでです。</source>
        <translation>The serial number takes at most 15 bytes.</translation>
    </message>
    <message>
        <source>センサーが接続されていません。何も書込んでいません。</source>
        <translation>No sensor is connected. Nothing was written.</translation>
    </message>
    <message>
        <source>シリアル番号は 15 バイトまでです。何も書込んでいません。</source>
        <translation>The serial number takes at most 15 bytes. Nothing was written.</translation>
    </message>
    <message>
        <source>シリアル番号を書込めませんでした。何も書込んでいません。</source>
        <translation>Could not write the serial number. Nothing was written.</translation>
    </message>
    <message>
        <source>波長補正係数を書込めませんでした。シリアル番号だけが書込まれています。</source>
        <translation>Could not write the wavelength coefficients. Only the serial number was written.</translation>
    </message>
    <message>
        <source>ピクセル波長表を書込めませんでした（%1 / %2 画素）。シリアル番号と波長補正係数は書込まれています。</source>
        <translation>Could not write the pixel wavelength table (%1 / %2 pixels). The serial number and the wavelength coefficients were written.</translation>
    </message>
    <message>
        <source>種別 %1 の装置にはセンサー型名がないため、ファイルに保存できません。</source>
        <translation>Instruments of kind %1 have no sensor model name, so this cannot be saved to a file.</translation>
    </message>
    <message>
        <source>ファイルに保存できませんでした: %1</source>
        <translation>Could not save to the file: %1</translation>
    </message>
</context>
<context>
    <name>SimNews</name>
    <message>
        <source>KORVEX_SIM に使えない項目があるため、仮想装置はありません</source>
        <translation>KORVEX_SIM has entries that cannot be used, so there are no virtual instruments</translation>
    </message>
    <message>
        <source>KORVEX_SIM の装置は %1 台までです。%2 台目以降は使いません（装置番号 0〜%3）</source>
        <translation>KORVEX_SIM takes at most %1 instruments; instrument %2 and later are not used (device numbers 0 to %3)</translation>
    </message>
</context>
<context>
    <name>korvex::dialogs::led::LedDialog</name>
    <message>
        <source>LED %1 のレベル</source>
        <translation>Level of LED %1</translation>
    </message>
</context>
<context>
    <name>korvex::dialogs::viewer::RecordViewerDialog</name>
    <message>
        <source>全体表示に戻す</source>
        <translation>Show All</translation>
    </message>
</context>
<context>
    <name>korvex::sensor_editor::SelectSerialDialog</name>
    <message>
        <source>既存リスト</source>
        <translation>Known Sensors</translation>
    </message>
</context>
<context>
    <name>korvex::sensor_editor::SettingDialog</name>
    <message>
        <source>センサー情報編集</source>
        <translation>Sensor Information</translation>
    </message>
    <message>
        <source>登録の結果が届きませんでした。</source>
        <translation>The result of the write did not arrive.</translation>
    </message>
</context>
<context>
    <name>korvex::shell::AboutDialog</name>
    <message>
        <source>バージョン情報 lumivane_tool</source>
        <translation>About lumivane_tool</translation>
    </message>
</context>
<context>
    <name>korvex::shell::MainWindow</name>
    <message>
        <source>%1 を開けませんでした。
%2</source>
        <translation>Could not open %1.
%2</translation>
    </message>
    <message>
        <source>%1 を開きました。</source>
        <translation>Opened %1.</translation>
    </message>
    <message>
        <source>%1 を保存できませんでした。
%2</source>
        <translation>Could not save %1.
%2</translation>
    </message>
    <message>
        <source>%1 に保存しました。</source>
        <translation>Saved to %1.</translation>
    </message>
    <message>
        <source>新規作成(&amp;N)</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>新しい測定ドキュメントを作成します</source>
        <translation>Creates a new measurement document</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>保存した測定ドキュメントを開きます</source>
        <translation>Opens a saved measurement document</translation>
    </message>
    <message>
        <source>上書き保存(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>測定ドキュメントを同じ名前で保存します</source>
        <translation>Saves the measurement document under its name</translation>
    </message>
    <message>
        <source>名前を付けて保存(&amp;A)...</source>
        <translation>Save &amp;As...</translation>
    </message>
    <message>
        <source>測定ドキュメントに名前を付けて保存します</source>
        <translation>Saves the measurement document under a new name</translation>
    </message>
    <message>
        <source>アプリケーションの終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>アプリケーションを終了します</source>
        <translation>Quits the application</translation>
    </message>
    <message>
        <source>元に戻す(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>切り取り(&amp;T)</source>
        <translation>Cu&amp;t</translation>
    </message>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>貼り付け(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>印刷(&amp;P)...</source>
        <translation>&amp;Print...</translation>
    </message>
    <message>
        <source>次のウィンドウ枠</source>
        <translation>Next Pane</translation>
    </message>
    <message>
        <source>前のウィンドウ枠</source>
        <translation>Previous Pane</translation>
    </message>
    <message>
        <source>ハードウェア設定</source>
        <translation>Hardware Settings</translation>
    </message>
    <message>
        <source>センサ ヘッドの情報を編集します</source>
        <translation>Edits the sensor head&apos;s information</translation>
    </message>
    <message>
        <source>ツール バー(&amp;T)</source>
        <translation>&amp;Toolbar</translation>
    </message>
    <message>
        <source>ツール バーの表示/非表示を切り替えます</source>
        <translation>Shows or hides the toolbar</translation>
    </message>
    <message>
        <source>ステータス バー(&amp;S)</source>
        <translation>&amp;Status Bar</translation>
    </message>
    <message>
        <source>ステータス バーの表示/非表示を切り替えます</source>
        <translation>Shows or hides the status bar</translation>
    </message>
    <message>
        <source>バージョン情報 lumivane_tool(&amp;A)...</source>
        <translation>&amp;About lumivane_tool...</translation>
    </message>
    <message>
        <source>プログラムのバージョンを表示します</source>
        <translation>Shows the program&apos;s version</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>ツール バー</source>
        <translation>Toolbar</translation>
    </message>
    <message>
        <source>最近使ったファイル</source>
        <translation>Recent File</translation>
    </message>
    <message>
        <source>%1 への変更を保存しますか?</source>
        <translation>Save changes to %1?</translation>
    </message>
    <message>
        <source>保存する(&amp;S)</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>保存しない(&amp;N)</source>
        <translation>Do&amp;n&apos;t Save</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>開く</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>名前を付けて保存</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>次の起動から日本語で表示します</source>
        <translation>Japanese from the next start</translation>
    </message>
    <message>
        <source>次の起動から英語で表示します</source>
        <translation>English from the next start</translation>
    </message>
    <message>
        <source>言語(&amp;L)</source>
        <translation>&amp;Language</translation>
    </message>
    <message>
        <source>トレンド(&amp;R)...</source>
        <translation>T&amp;rend...</translation>
    </message>
    <message>
        <source>カーソル位置の値の時間変化を別のウィンドウに表示します</source>
        <translation>Shows the values at the cursors over time in a window of their own</translation>
    </message>
</context>
<context>
    <name>korvex::shell::SingleInstance</name>
    <message>
        <source>このウィンドウは単独で動き、二重起動は防がれません。</source>
        <translation>This window runs on its own; a second start is not prevented.</translation>
    </message>
    <message>
        <source>フォルダ %1 は別のユーザー (uid %2) のものです。</source>
        <translation>The folder %1 belongs to another user (uid %2).</translation>
    </message>
    <message>
        <source>%1 はシンボリック リンクです。</source>
        <translation>%1 is a symbolic link.</translation>
    </message>
    <message>
        <source>%1 はフォルダではありません。</source>
        <translation>%1 is not a folder.</translation>
    </message>
    <message>
        <source>フォルダ %1 には他のユーザーも書き込めます (モード %2)。</source>
        <translation>Other users can write to the folder %1 (mode %2).</translation>
    </message>
    <message>
        <source>%1 を削除してもらうか (管理者に依頼)、XDG_RUNTIME_DIR に自分専用のフォルダを設定してから起動し直してください。</source>
        <translation>Have %1 removed (ask your administrator), or set XDG_RUNTIME_DIR to a folder of your own, then start again.</translation>
    </message>
    <message>
        <source>フォルダ %1 を使えません: %2</source>
        <translation>Cannot use the folder %1: %2</translation>
    </message>
    <message>
        <source>%1 で待っているのは別のユーザーのプログラムです。文書のパスは渡していません。</source>
        <translation>The program waiting at %1 belongs to another user. The document path was not passed on.</translation>
    </message>
    <message>
        <source>管理者にこのソケットを削除してもらってから起動し直してください。</source>
        <translation>Ask your administrator to remove this socket, then start again.</translation>
    </message>
    <message>
        <source>%1 で二重起動の受け付けを始められません: %2</source>
        <translation>Cannot start listening for second starts at %1: %2</translation>
    </message>
    <message>
        <source>パイプ %1 を開いているのは別のユーザーのプログラムです。文書のパスは渡していません。</source>
        <translation>The pipe %1 is held by a program of another user. The document path was not passed on.</translation>
    </message>
    <message>
        <source>そのプログラムが終わってから起動し直してください。</source>
        <translation>Start again once that program has ended. </translation>
    </message>
</context>
<context>
    <name>korvex::view::AcquisitionNews</name>
    <message>
        <source>ホワイトとダークは露光時間 %1 us で登録したものです（現在 %2 us）</source>
        <translation>White and dark were registered at an exposure of %1 us (now %2 us)</translation>
    </message>
    <message>
        <source>ホワイトは露光時間 %1 us、ダークは %2 us で登録したものです（現在 %3 us）</source>
        <translation>White was registered at an exposure of %1 us, dark at %2 us (now %3 us)</translation>
    </message>
    <message>
        <source>ホワイトは露光時間 %1 us で登録したものです（現在 %2 us）</source>
        <translation>White was registered at an exposure of %1 us (now %2 us)</translation>
    </message>
    <message>
        <source>ダークは露光時間 %1 us で登録したものです（現在 %2 us）</source>
        <translation>Dark was registered at an exposure of %1 us (now %2 us)</translation>
    </message>
    <message>
        <source>ホワイトを登録しました（露光時間 %1 us）</source>
        <translation>White registered (exposure %1 us)</translation>
    </message>
    <message>
        <source>ダークを登録しました（露光時間 %1 us）</source>
        <translation>Dark registered (exposure %1 us)</translation>
    </message>
</context>
<context>
    <name>korvex::view::GraphWidget</name>
    <message>
        <source>画像を保存...</source>
        <translation>Save Image...</translation>
    </message>
    <message>
        <source>画像をコピー</source>
        <translation>Copy Image</translation>
    </message>
    <message>
        <source>画像を保存</source>
        <translation>Save Image</translation>
    </message>
    <message>
        <source>PNG 画像 (*.png)</source>
        <translation>PNG images (*.png)</translation>
    </message>
    <message>
        <source>画像を保存できませんでした。
%1</source>
        <translation>Could not save the image.
%1</translation>
    </message>
    <message>
        <source>全体表示に戻す</source>
        <translation>Show All</translation>
    </message>
    <message>
        <source>拡大したグラフを全体の表示に戻します</source>
        <translation>Returns the zoomed graph to the full view</translation>
    </message>
    <message>
        <source>縦軸の自動調整</source>
        <translation>Autoscale Counts Axis</translation>
    </message>
    <message>
        <source>縦軸を表示中のスペクトルに合わせます</source>
        <translation>Fits the counts axis to the spectra in view</translation>
    </message>
    <message>
        <source>ピーク表示</source>
        <translation>Show Peak</translation>
    </message>
    <message>
        <source>表示中のスペクトルの最大点と半値幅を示します</source>
        <translation>Marks the highest point of the spectrum in view and its full width at half maximum</translation>
    </message>
    <message>
        <source>ピーク %1 nm  %2  半値幅 %3</source>
        <translation>Peak %1 nm  %2  FWHM %3</translation>
    </message>
</context>
<context>
    <name>korvex::view::MeasurementForm</name>
    <message>
        <source>露光時間(us)</source>
        <translation>Exposure (us)</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Average</translation>
    </message>
    <message>
        <source>%1 には %2 から %3 までの整数を入力してください（「%4」は使えません）</source>
        <translation>Enter a whole number from %2 to %3 for %1 (&quot;%4&quot; cannot be used)</translation>
    </message>
    <message>
        <source>CSV ファイル %1 を書き込めませんでした（%2）</source>
        <translation>Could not write the CSV file %1 (%2)</translation>
    </message>
    <message>
        <source>(内蔵の校正値)</source>
        <translation>(built-in calibration)</translation>
    </message>
    <message>
        <source>点灯する LED が選ばれていません。LED は「LED設定」で選びます</source>
        <translation>No LED is chosen to light. LEDs are chosen in &quot;LED Setup&quot;</translation>
    </message>
    <message>
        <source>削除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>全て削除</source>
        <translation>Remove All</translation>
    </message>
</context>
<context>
    <name>korvex::view::StatusBar</name>
    <message>
        <source>(%1件) </source>
        <translation>(%1) </translation>
    </message>
    <message>
        <source>クリックするとエラーの一覧を開きます。</source>
        <translation>Click to open the list of errors.</translation>
    </message>
    <message>
        <source>確認済みにしてエラー表示を消す</source>
        <translation>Mark as read and clear the errors</translation>
    </message>
    <message>
        <source>記録フォルダ: %1</source>
        <translation>Record folder: %1</translation>
    </message>
    <message>
        <source>記録先 %1</source>
        <translation>Record folder %1</translation>
    </message>
    <message>
        <source>飽和</source>
        <translation>Saturated</translation>
    </message>
    <message>
        <source>現在のヘッドの生データが最大値 4095 に達しています（飽和）。露光時間を短くしてください。</source>
        <translation>The current head&apos;s raw counts reach the full scale of 4095 (saturated). Shorten the exposure.</translation>
    </message>
    <message>
        <source>現在のヘッドの生データは最大値 4095 に達していません。</source>
        <translation>The current head&apos;s raw counts stay below the full scale of 4095.</translation>
    </message>
</context>
<context>
    <name>korvex::view::TrendWindow</name>
    <message>
        <source>トレンド</source>
        <translation>Trend</translation>
    </message>
    <message numerus="yes">
        <source>%n 分</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
    <message>
        <source>CSV保存...</source>
        <translation>Save CSV...</translation>
    </message>
    <message>
        <source>クリア</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>表示期間</source>
        <translation>Span</translation>
    </message>
    <message>
        <source>トレンドの CSV ファイル %1 を書き込めませんでした: %2</source>
        <translation>Could not write the trend CSV file %1: %2</translation>
    </message>
    <message>
        <source>トレンドを保存</source>
        <translation>Save Trend</translation>
    </message>
    <message>
        <source>CSV ファイル (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>カーソル%1 %2nm</source>
        <translation>Cursor %1 %2nm</translation>
    </message>
    <message>
        <source>  %1: %2</source>
        <translation>  %1: %2</translation>
    </message>
</context>
</TS>
