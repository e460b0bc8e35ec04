<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>USBHIDWidget</name>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Break</translation>
    </message>
    <message>
        <source>发送图片</source>
        <translation>Sending pictures</translation>
    </message>
    <message>
        <source>显示图片</source>
        <translation>Display images</translation>
    </message>
    <message>
        <source>更改开机logo</source>
        <translation>Set Power LOGO</translation>
    </message>
    <message>
        <source>采集指纹(黑色)</source>
        <translation>Black fingerprint</translation>
    </message>
    <message>
        <source>关闭指纹</source>
        <translation>Close fingerprint</translation>
    </message>
    <message>
        <source>语言(英文)</source>
        <translation>English</translation>
    </message>
    <message>
        <source>语言(白板)</source>
        <translation>Blank</translation>
    </message>
    <message>
        <source>重签</source>
        <translation>Re-sign</translation>
    </message>
    <message>
        <source>开启同屏</source>
        <translation>Open same screen</translation>
    </message>
    <message>
        <source>关闭同屏</source>
        <translation>Close same screen</translation>
    </message>
    <message>
        <source>开启屏幕</source>
        <translation>Open the screen</translation>
    </message>
    <message>
        <source>关闭屏幕</source>
        <translation>Close the screen</translation>
    </message>
    <message>
        <source>获取图片</source>
        <translation>Get photo</translation>
    </message>
    <message>
        <source>重启</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>合成指纹签名</source>
        <translation>Compound</translation>
    </message>
    <message>
        <source>语言:</source>
        <translation>language:</translation>
    </message>
    <message>
        <source>이    름(姓    名):</source>
        <translation>이    름(name):</translation>
    </message>
    <message>
        <source>생년월일(出生日期):</source>
        <translation>생년월일(date of birth):</translation>
    </message>
    <message>
        <source>보내기(发送)</source>
        <translation>보내기(send)</translation>
    </message>
    <message>
        <source>采集指纹(红色)</source>
        <translation>Red fingerprints</translation>
    </message>
    <message>
        <source>语言(中文)</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>发送菜单签字图片</source>
        <translation>Menu Sign Pic</translation>
    </message>
</context>
</TS>
