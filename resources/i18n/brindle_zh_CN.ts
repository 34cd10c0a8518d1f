<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BLProgressPanel</name>
    <message>
        <source>Processing</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BLSaveAcessViewController</name>
    <message>
        <source>Loop forever</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loop count:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Frame delay:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> s</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Scale:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>BLTopViewController</name>
    <message>
        <source>Import...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>brindle::BLCommonRootViewController</name>
    <message>
        <source>Import</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>brindle::BLProgressPanel</name>
    <message>
        <source>Data processing progress:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Processing data, please wait!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>brindle::BLTopViewController</name>
    <message>
        <source>Drag and drop a video file here, or click the &quot;Import...&quot; button to import a video file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag and drop a audio file here, or click the &quot;Import...&quot; button to import a audio file.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>brindle::Language</name>
    <message>
        <source>Lan</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
