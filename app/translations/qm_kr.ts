<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name>main</name>
    <message>
        <source>Warning</source>
        <translation>경고</translation>
    </message>
    <message>
        <source>The program has been running process.</source>
        <translation>프로그램이 이미 실행 중입니다.</translation>
    </message>
</context>
<context>
    <name>Velmor</name>
    <message>
        <source>Exception</source>
        <translation>예외</translation>
    </message>
    <message>
        <source>The screen is not detected.</source>
        <translation>화면이 감지되지 않았습니다.</translation>
    </message>
    <message>
        <source>The widget create failed!</source>
        <translation>창을 만들지 못했습니다!</translation>
    </message>
    <message>
        <source>Exiting...</source>
        <translation>종료 중...</translation>
    </message>
    <message>
        <source>This operation will exit program.
Continue to quit the program please choice Yes?</source>
        <translation>이 작업은 프로그램을 종료합니다.
종료하려면 "예"를 선택하십시오.</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>예</translation>
    </message>
    <message>
        <source>No</source>
        <translation>아니요</translation>
    </message>
</context>
<context>
    <name>LoadingWidget</name>
    <message>
        <source>Welcome</source>
        <translation>환영합니다</translation>
    </message>
</context>
<context>
    <name>MainView</name>
    <message>
        <source>Please choose the folder where data is saved:</source>
        <translation>데이터를 저장할 폴더를 선택하십시오:</translation>
    </message>
</context>
</TS>
