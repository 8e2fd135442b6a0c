<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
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
        <translation>Recording to %1</translation>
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
