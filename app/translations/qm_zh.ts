<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>main</name>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The program has been running process.</source>
        <translation>程序已经在运行。</translation>
    </message>
</context>
<context>
    <name>Velmor</name>
    <message>
        <source>Exception</source>
        <translation>异常</translation>
    </message>
    <message>
        <source>The screen is not detected.</source>
        <translation>未检测到屏幕。</translation>
    </message>
    <message>
        <source>The widget create failed!</source>
        <translation>窗口创建失败！</translation>
    </message>
    <message>
        <source>Exiting...</source>
        <translation>正在退出...</translation>
    </message>
    <message>
        <source>This operation will exit program.
Continue to quit the program please choice Yes?</source>
        <translation>此操作将退出程序。
确定要退出程序请选择“是”。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Welcome</source>
        <translation>欢迎</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <source>Please choose the folder where data is saved:</source>
        <translation>请选择数据保存的目录：</translation>
    </message>
</context>
</TS>
