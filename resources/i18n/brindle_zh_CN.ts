<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BLAudioGovernor</name>
    <message>
        <source>Speed:</source>
        <translation>速度：</translation>
    </message>
    <message>
        <source>Play or stop the selection</source>
        <translation>播放或停止所选部分</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLAudioJoiner</name>
    <message>
        <source>Position in the joined preview</source>
        <translation>合并预览中的位置</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Drag a tile onto another to change the order; right-click a tile to adjust its part or delete it.</source>
        <translation>将一个缩略图拖到另一个上以更改顺序；右键单击缩略图可调整其片段或将其删除。</translation>
    </message>
    <message>
        <source>Add…</source>
        <translation>添加…</translation>
    </message>
    <message>
        <source>Add more files (Ctrl+O)</source>
        <translation>添加更多文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLAudioMixer</name>
    <message>
        <source>Track 1:</source>
        <translation>音轨 1：</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source>Choose sound files for this track</source>
        <translation>为此音轨选择音频文件</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Remove this track&apos;s file</source>
        <translation>移除此音轨的文件</translation>
    </message>
    <message>
        <source>Track 2:</source>
        <translation>音轨 2：</translation>
    </message>
    <message>
        <source>Track 3:</source>
        <translation>音轨 3：</translation>
    </message>
    <message>
        <source>Track 4:</source>
        <translation>音轨 4：</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>时长：</translation>
    </message>
    <message>
        <source>How long the mix lasts</source>
        <translation>混音的时长</translation>
    </message>
    <message>
        <source>Longest</source>
        <translation>最长</translation>
    </message>
    <message>
        <source>Shortest</source>
        <translation>最短</translation>
    </message>
    <message>
        <source>Clear all</source>
        <translation>全部清除</translation>
    </message>
    <message>
        <source>Play or stop the mix</source>
        <translation>播放或停止混音</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Add…</source>
        <translation>添加…</translation>
    </message>
    <message>
        <source>Add more files (Ctrl+O)</source>
        <translation>添加更多文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLAudioTrimmer</name>
    <message>
        <source>Play or stop the selection</source>
        <translation>播放或停止所选部分</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLError</name>
    <message>
        <source>Mixing requires at least 2 audio files.</source>
        <translation>混音至少需要 2 个音频文件。</translation>
    </message>
    <message>
        <source>Unable to load this audio.</source>
        <translation>无法加载此音频。</translation>
    </message>
    <message>
        <source>Please convert this audio to wav and try again.</source>
        <translation>请将此音频转换为 WAV 格式后重试。</translation>
    </message>
    <message>
        <source>An error occurred, The media file could not be loaded.</source>
        <translation>发生错误，无法加载该媒体文件。</translation>
    </message>
    <message>
        <source>The operation couldn&apos;t be completed. (%1 error %2.)</source>
        <translation>无法完成该操作。（%1 错误 %2。）</translation>
    </message>
    <message>
        <source>The operation could not be completed.</source>
        <translation>无法完成该操作。</translation>
    </message>
    <message>
        <source>The export was stopped.</source>
        <translation>导出已停止。</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>已停止。</translation>
    </message>
    <message>
        <source>The destination is one of the source files. Choose another name.</source>
        <translation>目标文件是源文件之一。请选择其他名称。</translation>
    </message>
    <message>
        <source>Operation failed. This video has no audio track.</source>
        <translation>操作失败。此视频没有音轨。</translation>
    </message>
    <message>
        <source>Please import audio files in &apos;WAV&apos; format.</source>
        <translation>请导入“WAV”格式的音频文件。</translation>
    </message>
    <message>
        <source>Loading other audio files. Please try later.</source>
        <translation>正在加载其他音频文件，请稍后再试。</translation>
    </message>
</context>
<context>
    <name>BLMainContent</name>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音频</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Audio tools</source>
        <translation>音频工具</translation>
    </message>
    <message>
        <source>Video tools</source>
        <translation>视频工具</translation>
    </message>
    <message>
        <source>User guide</source>
        <translation>用户指南</translation>
    </message>
</context>
<context>
    <name>BLNoiseReduction</name>
    <message>
        <source>Original sound</source>
        <translation>原始声音</translation>
    </message>
    <message>
        <source>Noise reduced</source>
        <translation>已降噪</translation>
    </message>
    <message>
        <source>Playing position</source>
        <translation>播放位置</translation>
    </message>
    <message>
        <source>Play or stop the chosen version</source>
        <translation>播放或停止所选版本</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>原始</translation>
    </message>
    <message>
        <source>Listen to the sound as it was imported</source>
        <translation>收听导入时的原始声音</translation>
    </message>
    <message>
        <source>Cleaned</source>
        <translation>降噪后</translation>
    </message>
    <message>
        <source>Listen to the sound with its noise reduced</source>
        <translation>收听降噪后的声音</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLPlayPanel</name>
    <message>
        <source>Adjust selection area</source>
        <translation>调整选区</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>BLProgressPanel</name>
    <message>
        <source>Processing</source>
        <translation>处理中</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
</context>
<context>
    <name>BLRegionCropper</name>
    <message>
        <source>Play the selection</source>
        <translation>播放所选部分</translation>
    </message>
    <message>
        <source>X:</source>
        <translation>X：</translation>
    </message>
    <message>
        <source>Left edge of the region, in pixels from the picture&apos;s left</source>
        <translation>区域左边缘，距画面左侧的像素数</translation>
    </message>
    <message>
        <source> px</source>
        <translation> 像素</translation>
    </message>
    <message>
        <source>Y:</source>
        <translation>Y：</translation>
    </message>
    <message>
        <source>Top edge of the region, in pixels from the picture&apos;s top</source>
        <translation>区域上边缘，距画面顶部的像素数</translation>
    </message>
    <message>
        <source>W:</source>
        <translation>宽：</translation>
    </message>
    <message>
        <source>Width of the region in pixels</source>
        <translation>区域宽度（像素）</translation>
    </message>
    <message>
        <source>H:</source>
        <translation>高：</translation>
    </message>
    <message>
        <source>Height of the region in pixels</source>
        <translation>区域高度（像素）</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLSaveAcessViewController</name>
    <message>
        <source>Loop forever</source>
        <translation>无限循环</translation>
    </message>
    <message>
        <source>Loop count:</source>
        <translation>循环次数：</translation>
    </message>
    <message>
        <source>Frame delay:</source>
        <translation>帧间隔：</translation>
    </message>
    <message>
        <source> s</source>
        <translation> 秒</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>格式：</translation>
    </message>
    <message>
        <source>Scale:</source>
        <translation>缩放：</translation>
    </message>
    <message>
        <source>Fast cut: copy the frames that stay unchanged</source>
        <translation>快速剪切：直接复制未改变的帧</translation>
    </message>
    <message>
        <source>Only the pictures around the cut points are encoded again; the result is the same to the frame. Scaling encodes every picture.</source>
        <translation>只重新编码剪切点附近的画面，结果逐帧一致。缩放时会重新编码所有画面。</translation>
    </message>
</context>
<context>
    <name>BLSoundSettingPanel</name>
    <message>
        <source>Sound Settings</source>
        <translation>声音设置</translation>
    </message>
    <message>
        <source>Mute the original sound</source>
        <translation>静音原声</translation>
    </message>
    <message>
        <source>No background sound</source>
        <translation>无背景音乐</translation>
    </message>
    <message>
        <source>Add Background Sound...</source>
        <translation>添加背景音乐...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>继续</translation>
    </message>
</context>
<context>
    <name>BLTopViewController</name>
    <message>
        <source>Import...</source>
        <translation>导入...</translation>
    </message>
</context>
<context>
    <name>BLVideoCoverter</name>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLVideoCropper</name>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLVideoExtractAudio</name>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLVideoRegulator</name>
    <message>
        <source>Speed:</source>
        <translation>速度：</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLVideoStitcher</name>
    <message>
        <source>Position in the joined preview</source>
        <translation>合并预览中的位置</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Drag a tile onto another to change the order; right-click a tile to adjust its part or delete it.</source>
        <translation>将一个缩略图拖到另一个上以更改顺序；右键单击缩略图可调整其片段或将其删除。</translation>
    </message>
    <message>
        <source>Add…</source>
        <translation>添加…</translation>
    </message>
    <message>
        <source>Add more files (Ctrl+O)</source>
        <translation>添加更多文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>BLVoiceChanger</name>
    <message>
        <source>Pitch:</source>
        <translation>音调：</translation>
    </message>
    <message>
        <source>Raise or lower the voice, in semitones</source>
        <translation>升高或降低声音，以半音为单位</translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation>速度：</translation>
    </message>
    <message>
        <source>Play faster or slower, in percent; faster also sounds higher</source>
        <translation>加快或减慢播放，以百分比为单位；越快声音也越高</translation>
    </message>
    <message>
        <source>Play or stop the selection</source>
        <translation>播放或停止所选部分</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Open…</source>
        <translation>打开…</translation>
    </message>
    <message>
        <source>Open another file in place of this one (Ctrl+O)</source>
        <translation>打开另一个文件替换当前文件（Ctrl+O）</translation>
    </message>
</context>
<context>
    <name>GifPlanPart</name>
    <message>
        <source>Keep the movie&apos;s speed</source>
        <translation>保持影片的速度</translation>
    </message>
    <message>
        <source>Sets the frame delay to the movie time between two frames, so the GIF plays as long as the selection.</source>
        <translation>将帧延迟设为两帧之间的影片时间，使 GIF 的播放时长与所选部分相同。</translation>
    </message>
</context>
<context>
    <name>SavedNote</name>
    <message>
        <source>Show in Folder</source>
        <translation>在文件夹中显示</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>TrimPartsView</name>
    <message>
        <source>Parts</source>
        <translation>片段</translation>
    </message>
    <message>
        <source>Select a part to change it with the slider; drag to reorder</source>
        <translation>选择一个片段后可用滑块修改；拖动可调整顺序</translation>
    </message>
    <message>
        <source>Add part</source>
        <translation>添加片段</translation>
    </message>
    <message>
        <source>Keep the selection as a part (A)</source>
        <translation>将所选范围保存为片段 (A)</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Remove the selected part (Delete)</source>
        <translation>删除所选片段 (Delete)</translation>
    </message>
    <message>
        <source>Preview cut</source>
        <translation>预览剪辑</translation>
    </message>
    <message>
        <source>Play the parts back to back as the saved file will be</source>
        <translation>按保存后的文件依次播放各片段</translation>
    </message>
    <message>
        <source>Play only the seams (2 s either side of each) or the whole cut</source>
        <translation>只播放接缝处（前后各 2 秒）或整个剪辑</translation>
    </message>
    <message>
        <source>Seams</source>
        <translation>接缝</translation>
    </message>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
</context>
<context>
    <name>brindle::AppDelegate</name>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Brindle</source>
        <translation>Brindle 媒体工具箱</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音频</translation>
    </message>
    <message>
        <source>Brindle cannot open “%1”: it is neither a movie nor a sound.</source>
        <translation>Brindle 无法打开“%1”：它既不是影片也不是声音文件。</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open…</source>
        <translation>打开(&amp;O)…</translation>
    </message>
    <message>
        <source>&amp;Save…</source>
        <translation>保存(&amp;S)…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>Switch &amp;Appearance</source>
        <translation>切换外观(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;User Guide</source>
        <translation>用户指南(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;About Brindle</source>
        <translation>关于 Brindle(&amp;A)</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Brindle %1&lt;/h3&gt;&lt;p&gt;Video and sound tools for the desktop.&lt;/p&gt;&lt;p&gt;Built with:&lt;br&gt;%2&lt;/p&gt;</source>
        <translation>&lt;h3&gt;Brindle %1&lt;/h3&gt;&lt;p&gt;桌面视频和音频工具。&lt;/p&gt;&lt;p&gt;使用的库：&lt;br&gt;%2&lt;/p&gt;</translation>
    </message>
    <message>
        <source>About Brindle</source>
        <translation>关于 Brindle</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>放大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom &amp;Out</source>
        <translation>缩小(&amp;O)</translation>
    </message>
    <message>
        <source>Zoom to &amp;Selection</source>
        <translation>缩放到选区(&amp;S)</translation>
    </message>
    <message>
        <source>Show the &amp;Whole File</source>
        <translation>显示整个文件(&amp;W)</translation>
    </message>
</context>
<context>
    <name>brindle::BLAudioMixer</name>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>“%1” is no longer there</source>
        <translation>“%1”已不在原位置</translation>
    </message>
    <message>
        <source>It was moved, renamed or deleted after it was added.</source>
        <translation>该文件在添加后被移动、重命名或删除。</translation>
    </message>
    <message>
        <source>Add it again, or add another file.</source>
        <translation>请重新添加它，或添加另一个文件。</translation>
    </message>
</context>
<context>
    <name>brindle::BLAudioPlayerView</name>
    <message>
        <source>Failed to load.</source>
        <translation>加载失败。</translation>
    </message>
    <message>
        <source>loading...</source>
        <translation>加载中...</translation>
    </message>
</context>
<context>
    <name>brindle::BLBrowserView</name>
    <message>
        <source>Adjust selection area</source>
        <translation>调整选区</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
</context>
<context>
    <name>brindle::BLCommonRootViewController</name>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>“%1” could not be saved: %2</source>
        <translation>无法保存“%1”：%2</translation>
    </message>
    <message>
        <source>“%1” could not be opened: %2</source>
        <translation>无法打开“%1”：%2</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>“%1”：%2</translation>
    </message>
</context>
<context>
    <name>brindle::BLJoinerController</name>
    <message>
        <source>“%1” is no longer there</source>
        <translation>“%1”已不在原位置</translation>
    </message>
    <message>
        <source>It was moved, renamed or deleted after it was added.</source>
        <translation>该文件在添加后被移动、重命名或删除。</translation>
    </message>
    <message>
        <source>Add it again, or add another file.</source>
        <translation>请重新添加它，或添加另一个文件。</translation>
    </message>
</context>
<context>
    <name>brindle::BLNoiseReduction</name>
    <message>
        <source>Drag and drop a wav or mp3 file here, or click the &quot;Import...&quot; button to import a wav or mp3 file.</source>
        <translation>将 wav 或 mp3 文件拖放到此处，或点击“导入...”按钮导入 wav 或 mp3 文件。</translation>
    </message>
</context>
<context>
    <name>brindle::BLPlayPanel</name>
    <message>
        <source>Start:</source>
        <translation>开始：</translation>
    </message>
    <message>
        <source>End:</source>
        <translation>结束：</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>时长：</translation>
    </message>
    <message>
        <source>Current:</source>
        <translation>当前：</translation>
    </message>
</context>
<context>
    <name>brindle::BLProgressPanel</name>
    <message>
        <source>Data processing progress:</source>
        <translation>数据处理进度：</translation>
    </message>
    <message>
        <source>Processing data, please wait!</source>
        <translation>正在处理数据，请稍候！</translation>
    </message>
</context>
<context>
    <name>brindle::BLRootViewController</name>
    <message>
        <source>Current:</source>
        <translation>当前：</translation>
    </message>
    <message>
        <source>Start:</source>
        <translation>开始：</translation>
    </message>
    <message>
        <source>End:</source>
        <translation>结束：</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>时长：</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>“%1” is no longer there</source>
        <translation>“%1”已不在原位置</translation>
    </message>
    <message>
        <source>It was moved, renamed or deleted after it was opened.</source>
        <translation>该文件在打开后被移动、重命名或删除。</translation>
    </message>
    <message>
        <source>Open it again, or open another file.</source>
        <translation>请重新打开它，或打开另一个文件。</translation>
    </message>
</context>
<context>
    <name>brindle::BLSoundSettingPanel</name>
    <message>
        <source>Choose</source>
        <translation>选择</translation>
    </message>
</context>
<context>
    <name>brindle::BLToolCatalogue</name>
    <message>
        <source>Video Trimmer</source>
        <translation>视频剪切</translation>
    </message>
    <message>
        <source>Audio Extractor</source>
        <translation>音频提取</translation>
    </message>
    <message>
        <source>Video Joiner</source>
        <translation>视频合并</translation>
    </message>
    <message>
        <source>Speed Changer</source>
        <translation>视频变速</translation>
    </message>
    <message>
        <source>Region Clipper</source>
        <translation>区域裁剪</translation>
    </message>
    <message>
        <source>Convert to GIF</source>
        <translation>转换为GIF</translation>
    </message>
    <message>
        <source>Audio Trimmer</source>
        <translation>音频剪切</translation>
    </message>
    <message>
        <source>Audio Joiner</source>
        <translation>音频合并</translation>
    </message>
    <message>
        <source>Audio Mixer</source>
        <translation>混音</translation>
    </message>
    <message>
        <source>Voice Changer</source>
        <translation>变声</translation>
    </message>
    <message>
        <source>Noise Reduction</source>
        <translation>降噪</translation>
    </message>
    <message>
        <source>Audio Governor</source>
        <translation>音频变速</translation>
    </message>
    <message>
        <source>More Tools</source>
        <translation>更多工具</translation>
    </message>
</context>
<context>
    <name>brindle::BLTopViewController</name>
    <message>
        <source>Drag and drop a video file here, or click the &quot;Import...&quot; button to import a video file.</source>
        <translation>将视频文件拖放到此处，或点击“导入...”按钮导入视频文件。</translation>
    </message>
    <message>
        <source>Drag and drop an audio file here, or click the &quot;Import...&quot; button to import an audio file.</source>
        <translation>将音频文件拖放到此处，或点击“导入...”按钮导入音频文件。</translation>
    </message>
</context>
<context>
    <name>brindle::BMNewUIView</name>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音频</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>外观</translation>
    </message>
</context>
<context>
    <name>brindle::GifPlanPart</name>
    <message>
        <source>Frames: %1, playing time: %2 s</source>
        <translation>帧数：%1，播放时长：%2 秒</translation>
    </message>
    <message>
        <source>Keep the movie&apos;s speed (%1 s a frame)</source>
        <translation>保持影片的速度（每帧 %1 秒）</translation>
    </message>
    <message>
        <source>Keep the movie&apos;s speed</source>
        <translation>保持影片的速度</translation>
    </message>
</context>
<context>
    <name>brindle::Language</name>
    <message>
        <source>Lan</source>
        <translation>zh</translation>
    </message>
</context>
<context>
    <name>brindle::PlayerView</name>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
</context>
<context>
    <name>brindle::QtDialogs</name>
    <message>
        <source>Movies</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Audio files</source>
        <translation>音频文件</translation>
    </message>
    <message>
        <source>WAV and MP3 files</source>
        <translation>WAV 和 MP3 文件</translation>
    </message>
</context>
<context>
    <name>brindle::QtSavePanel</name>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>This format is not offered</source>
        <translation>不提供此格式</translation>
    </message>
    <message>
        <source>&quot;%1&quot; ends in a format this tool does not write.</source>
        <translation>“%1”的扩展名是此工具不写入的格式。</translation>
    </message>
    <message>
        <source>Name the file with one of these extensions: %1; or leave the extension off to save as %2.</source>
        <translation>请使用以下扩展名之一命名文件：%1；或省略扩展名以保存为 %2。</translation>
    </message>
</context>
<context>
    <name>brindle::SavedNote</name>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
</context>
<context>
    <name>brindle::TimeField</name>
    <message>
        <source>Type a time (hours:minutes:seconds.milliseconds) and press Return</source>
        <translation>输入时间（时:分:秒.毫秒）后按回车</translation>
    </message>
</context>
<context>
    <name>brindle::TrimParts</name>
    <message>
        <source>%1.  %2 – %3
      (%4)</source>
        <translation>%1.  %2 – %3
      (%4)</translation>
    </message>
    <message>
        <source>No parts: Save writes the selection</source>
        <translation>没有片段：保存时写入所选范围</translation>
    </message>
    <message>
        <source>1 part, %1 s</source>
        <translation>1 个片段，%1 秒</translation>
    </message>
    <message>
        <source>%1 parts, %2 s in all</source>
        <translation>%1 个片段，共 %2 秒</translation>
    </message>
    <message>
        <source>Save the parts as:</source>
        <translation>片段保存为：</translation>
    </message>
    <message>
        <source>One file, parts joined in list order</source>
        <translation>一个文件，按列表顺序拼接片段</translation>
    </message>
    <message>
        <source>One file per part (NAME-1, NAME-2, …)</source>
        <translation>每个片段一个文件 (名称-1、名称-2、…)</translation>
    </message>
    <message>
        <source>Stop preview</source>
        <translation>停止预览</translation>
    </message>
    <message>
        <source>Preview cut</source>
        <translation>预览剪辑</translation>
    </message>
</context>
<context>
    <name>brindle::help::BLHelper</name>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
</TS>
